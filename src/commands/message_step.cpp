/*
 * Runs the message step for a known speaker. An over-long message is refused with a line to him.
 * Otherwise the message is classified, and its code picks the chat line or the command to run. An
 * absent target or rest is passed on as "".
 */
#include "commands/message_step.h"

#include "chat/chat_core.h"
#include "chat/delivery.h"
#include "commands/chat_line.h"
#include "commands/command_parser.h"
#include "commands/evidence_command.h"
#include "commands/help_command.h"
#include "commands/join_command.h"
#include "commands/room_admin_commands.h"
#include "commands/user_commands.h"
#include "foundation/settings.h"
#include "http/request_form.h"

void RunMessageStep(CommandContext& context) {
  const std::string& message = context.form.FindField("message");
  // Checked before classifying, so an over-long command is refused just as a line is.
  if (LineTooLong(message)) {
    SystemLineToSpeaker(context, GetSetting("general", "fgcolor"), GetSetting("text", "MSG_SYSTEM"), kLineTooLongText);
    return;
  }
  const ClassifiedInput input = ClassifyInput(message);
  const std::string target = input.target.value_or("");
  const std::string rest = input.rest.value_or("");
  switch (input.code) {
    // For a plain line, rest is what is said.
    case kChatLineCode:
      SayChatLine(context, rest);
      break;
    case kManagerList:
      ShowManager(context.core, context.Session().id);
      break;
    case kList:
      // Here target is the category of rooms to list.
      ShowRoom(context.core, context.Session().id, target);
      break;
    case kJoin:
      CommandJoin(context, target, rest);
      break;
    case kMessage:
      CommandPage(context, target, rest);
      break;
    case kFind:
      CommandFind(context, target);
      break;
    case kUsers:
      CommandUsers(context);
      break;
    case kKick:
    case kBan:
      // Kick and ban share one command: the code tells which, and rest names the victim.
      CommandKickOrBan(context, input.code, rest);
      break;
    case kCheckMoney:
      CommandCheckMoney(context, target);
      break;
    case kIgnore:
      CommandIgnore(context, target);
      break;
    case kHelp:
      CommandHelp(context, target);
      break;
    case kEvidence:
      CommandEvidence(context);
      break;
    case kRemoveRoom:
      CommandRemoveRoom(context, target);
      break;
    case kSetManager:
    case kRemoveManager:
      CommandChangeManager(context, input.code, target, rest);
      break;
    case kLockRoom:
    case kUnlockRoom:
      CommandLockRoom(context, input.code, target);
      break;
    case kAuthorize:
    case kRefuse:
      CommandAdmission(context, input.code, target);
      break;
    default:
      // Empty, unknown and ambiguous input, and the words that have no
      // effect in the chat form (ME, MSG, COLOR, LOGON, LOGOFF, STATS).
      break;
  }
}
