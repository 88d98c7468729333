#pragma once
// Where a client is in its visit, from choosing a shelf to leaving the shop.
enum class ClientState { ToShelves = 0, ToShop = 1, WaitToPay = 2, Angry = 3, ToExit = 4 };

