#include "customers/AngryClien.h"
#include "customers/Client.h"
#include "customers/ClientManager.h"
#include "platform/Level.h"

// The customers' component types, for the level loader.
void RegisterCustomerComponents() {
  ComponentRegistry::Register<Client>();
  ComponentRegistry::Register<AngryClien>();
  ComponentRegistry::Register<ClientManager>();
}
