/*
 * Builds the chat core at start-up and writes the manager list back when it changes. LoadChatCore
 * makes the core from the read settings and then adds the numbered [rooms] entries. It takes up
 * the state file next, and reads the manager file only when the node link is off. Saving takes a
 * snapshot of the managers under a lock and hands the file write to the file writer's queue.
 */
#include "chat/chat_loader.h"

#include <vector>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/file.h"
#include "foundation/file_writer.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "foundation/whole_file.h"
#include "platform/console.h"

namespace {
constexpr size_t kManagerLineArea = 198;  // a manager line is read in pieces of 197 bytes
constexpr size_t kManagerNameLimit = 20;
constexpr size_t kManagerRoomLimit = 169;

// The words of a [rooms] value: the name and, optionally, the background.
std::vector<std::string> Words(const std::string& text) {
  // Splits on blanks, tabs and line ends, and a run of them counts as one: "lobby  blue" gives two
  // words, and a value of only blanks gives none.
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = text.find_first_not_of(" \t\r\n", start)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t\r\n", start);
    words.push_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}
}  // namespace

std::unique_ptr<CChatCore> LoadChatCore(CNodeOutbox& outbox) {
  auto core = std::make_unique<CChatCore>(ReadChatSettings(), outbox);
  LoadRooms(*core);
  LoadStateFile(*core);  // before the managers: they name rooms users made
  if (!core->NodeLink().On()) LoadManagerFile(*core);
  return core;
}

void LoadRooms(CChatCore& core) {
  // Reads [rooms] 1, 2, 3 and so on, and stops at the first number whose value has no words. A gap
  // therefore ends the list: with 1 and 3 set, room 3 is never read.
  for (int n = 1;; ++n) {
    const std::vector<std::string> words = Words(GetSetting("rooms", std::to_string(n).c_str()));
    if (words.empty()) return;
    core.AddSystemRoom(words[0], words.size() > 1 ? words[1] : std::string());
  }
}

std::string StateFilePath() {
  const std::string configured(TrimBlanks(GetSetting("general", "state_file")));
  return configured.empty() ? kDefaultStateFile : configured;
}

void LoadStateFile(CChatCore& core) {
  UniqueFile file = OpenFile(StateFilePath(), "rb");
  if (!file) return;
  std::string text;
  char piece[65536];
  size_t read = 0;
  while ((read = std::fread(piece, 1, sizeof piece, file.get())) > 0) text.append(piece, read);
  const ChatState state = ParseChatState(text);
  core.RestoreState(state);
  platform::ConsolePrintf("Kept from the last run: %zu rooms, %zu sessions%s\n", state.rooms.size(),
                          state.sessions.size(), state.clean ? "" : " (it did not end cleanly)");
}

void LoadManagerFile(CChatCore& core) {
  UniqueFile file = OpenFile(kManagerFile, "rb");
  if (!file) return;
  std::string line;
  while (ReadTextPiece(file.get(), line, kManagerLineArea)) {
    line = line.substr(0, line.find('\n'));
    if (line.size() < 3) continue;
    // Leading colons are skipped. The name runs from there to the next colon, cut to 20
    // characters. The room is what follows the line's first colon, cut to 169. For example,
    // "alice:lobby" gives alice as manager of lobby.
    const size_t nameStart = line.find_first_not_of(':');
    if (nameStart == std::string::npos) continue;
    const std::string name(
        CutToCharacters(std::string_view(line).substr(nameStart, line.find(':', nameStart) - nameStart), kManagerNameLimit));
    const size_t colon = line.find(':');
    const std::string room =
        colon == std::string::npos ? std::string() : std::string(CutToCharacters(line.substr(colon + 1), kManagerRoomLimit));
    // An entry whose name or room is empty, or whose room is not known to the core, is dropped
    // without notice.
    if (!name.empty() && !room.empty() && core.FindRoom(room)) core.AddManager(name, room);
  }
}

void SaveManagerFile(const CChatCore& core) {
  // Taken and queued as one step: a later list is never queued before an earlier one.
  static std::mutex order;
  std::lock_guard<std::mutex> guard(order);
  // The list's text is made here, under the lock, so each queued write holds the managers as they
  // were at its call. The write itself runs later on the writer's thread.
  CFileWriter::Instance().Submit([text = ManagerFileText(core.Managers())] {
    if (!WriteWholeFile(kManagerFile, text, 0644, Durability::kDurable)) {
      platform::ConsolePrintf("cannot write %s: %s\n", kManagerFile, std::strerror(errno));
    }
  });
}
