#pragma once
// Creates the customers and keeps the line at the counter: a first client one second after the
// counter opens, then one whenever a client joins the line or pays (or none is left), up to a
// limit that grows with the number of shelves.
#include <cstdint>
#include <vector>

#include "platform/Object.h"
#include "platform/Sequence.h"

struct Template;
class CashPoints;
class Client;
class WorkArea;

class ClientManager : public ComponentOf<ClientManager> {
 public:
  static constexpr const char* kTypeName = "ClientManager";

  std::vector<const Template*> client;
  int maxClients = 3;
  int currentClientCount = 0;
  Ref<WorkArea> workArea;
  Ref<Object> spawnPoint;
  Ref<Object> finishPoint;
  std::vector<Ref<Object>> waitPoints;  // index 0 is the front place, named "1"
  std::vector<Ref<Client>> clientsInLine;
  std::vector<Ref<Client>> currentClients;
  Ref<CashPoints> cashPoint;
  uint64_t cor = 0;
  bool go = false;
  int clientCounter = 0;
  bool canWork = true;

  void Initialize();
  void ClientSpawn();
  Object* FindPosition() const;
  bool isCanGoToShop();
  void AddClient(Client* c);
  void LineRestack();
  void SetClientsPoint();
  // The client served next, if any.
  Client* Front();
  // A client leaving the level: out of both lists, and out of the count unless it paid.
  void Forget(Client* c);
  bool Initialized() const { return started_; }

  void OnEnable() override;
  void OnFrame() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  Sequence FirstSpawn();
  void Prune();
  void RemoveAll();
  // Whether a new client would find somewhere to stand.
  bool RoomAtShelves() const;
  bool started_ = false;
};
