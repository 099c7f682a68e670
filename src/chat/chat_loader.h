// Loading the chat core at the start of each pass: the system rooms of
// [rooms] and the managers of "managerlist.txt"; and saving the managers
// back when they change.
#pragma once

#include <memory>

#include "chat/chat_core.h"

inline constexpr const char* kManagerFile = "managerlist.txt";
// Where the rooms, their histories and the sessions are kept across a
// restart when [general] state_file names no other file.
inline constexpr const char* kDefaultStateFile = "chatstate.txt";

// A core made from the loaded settings, with its rooms and managers.
std::unique_ptr<CChatCore> LoadChatCore(CNodeOutbox& outbox);
void LoadRooms(CChatCore& core);
void LoadManagerFile(CChatCore& core);
// The file of [general] state_file, or kDefaultStateFile.
std::string StateFilePath();
// Takes up what the last run kept in the state file (nothing when there is none).
void LoadStateFile(CChatCore& core);
// Rewrites "managerlist.txt" with the managers as they are now. The file is
// written whole (never in part) by the file writer's thread; a failure is
// reported on the console.
void SaveManagerFile(const CChatCore& core);
