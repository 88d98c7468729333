#pragma once
// OpenGL 3.3 core for the window's renderer. The entry points come straight from the system's
// GL library (Mesa's, also under Xvfb), so there is no loader to keep in step.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace Gl {

// Compiles and links a vertex and a fragment shader; 0 with the compiler's log in `error`.
GLuint Program(const char* name, const char* vertexSource, const char* fragmentSource, std::string* error);

}  // namespace Gl
