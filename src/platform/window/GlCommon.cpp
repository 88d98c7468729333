/*
 * Turns shader source into a linked GL program: both stages go through Compile, and a failure at
 * any stage deletes what was made and hands back the driver's log.
 */
#include "platform/window/GlCommon.h"

#include <vector>

namespace {

GLuint Compile(GLenum type, const char* source, const std::string& what, std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = GL_FALSE;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return s;
  GLint len = 0;
  glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
  // GL reports length 0 when there is no log; one zeroed char still makes log.data() a valid empty
  // string.
  std::vector<char> log(static_cast<size_t>(len > 1 ? len : 1));
  glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
  if (error) *error = what + " does not compile: " + log.data();
  glDeleteShader(s);
  return 0;
}

}  // namespace

GLuint Gl::Program(const char* name, const char* vs, const char* fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, std::string(name) + " vertex shader", error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, std::string(name) + " fragment shader", error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // While attached, the shaders are only flagged for deletion and go with the program, so callers
  // have a single object to delete.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return p;
  GLint len = 0;
  glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
  std::vector<char> log(static_cast<size_t>(len > 1 ? len : 1));
  glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
  if (error) *error = std::string(name) + " shaders do not link: " + log.data();
  glDeleteProgram(p);
  return 0;
}
