/*
 * Builds the node transport for this server from the cluster settings and a set of hooks. The chat
 * hooks capture the core by reference, so the core must outlive the transport. The account hooks
 * each capture their own copy of the configured user database.
 */
#include "server/node_transport_wiring.h"

#include "accounts/cluster_accounts.h"
#include "accounts/lookalike_names.h"
#include "chat/chat_core.h"
#include "chat/cluster_apply.h"
#include "chat/cluster_state_changes.h"
#include "chat/delivery.h"
#include "platform/console.h"

std::unique_ptr<CNodeTransport> MakeNodeTransport(CChatCore& core, CLookalikeNames* lookalikes) {
  // Returns null before reading any settings when the link is off.
  if (!core.NodeLink().On()) return nullptr;
  ClusterSettings settings = ReadClusterSettings();
  if (!settings.Configured()) {
    platform::ConsoleWrite("node link on, but [cluster] redis names no Redis: records are not carried\n");
    return nullptr;
  }
  NodeTransportHooks hooks;
  hooks.applyRecord = [&core](const ParsedRecord& record) { ApplyNodeRecord(core, record); };
  hooks.applyLine = [&core](const ParsedRecord& record, const LinkOrder& order) {
    ApplyNodeLine(core, record, order.epoch, order.offset);
  };
  hooks.placeOwnLine = [&core](std::uint64_t key, const LinkOrder& order) {
    if (CDelivery* delivery = core.Delivery()) delivery->PlaceOwnLine(key, order.epoch, order.offset);
  };
  // Lines that wait for their place keep waiting when the link drops: sent
  // again once it is back, they get the place every node shows them at. The
  // housekeeping shows those that wait too long here, in this node's epoch.
  hooks.linkDown = [] {};
  hooks.applySnapshot = [&core](const ClusterSnapshot& snapshot) { ApplyClusterSnapshot(core, snapshot); };
  hooks.dropNode = [&core](const std::string& node) { DropNodeUsers(core, node); };
  hooks.ownState = [&core] { return OwnClusterState(core); };
  hooks.answerRequest = [copies = ConfiguredUserDatabase(), lookalikes](const ParsedRecord& request,
                                                                        CRedisCalls& redis) {
    std::optional<RequestAnswer> answer = AnswerFromAccounts(request, redis, copies);
    // Only a registration answered with status 1 claims its name. lookalikes is null when
    // look-alike names are allowed, and then nothing is claimed.
    if (lookalikes && request.type == "RG" && answer && answer->status == 1) lookalikes->ClaimSkeleton(request.Get("UN"));
    return answer;
  };
  hooks.keepCopy = [copies = ConfiguredUserDatabase(), lookalikes](const ParsedRecord& record) {
    // A name is claimed only when KeepAccountCopy reports it stored the copy.
    if (KeepAccountCopy(record, copies) && lookalikes) lookalikes->ClaimSkeleton(record.Get("UN"));
  };
  hooks.restoreCopies = [copies = ConfiguredUserDatabase()](CRedisCalls& redis) {
    const std::optional<size_t> restored = RestoreAccountCopies(redis, copies);
    // A result of zero prints nothing but still counts as success; only a missing result, when
    // Redis failed, returns false.
    if (restored && *restored != 0) {
      platform::ConsolePrintf("node link: %zu account copies of this node checked against Redis\n", *restored);
    }
    return restored.has_value();
  };
  return std::make_unique<CNodeTransport>(core.NodeLink(), std::move(settings), std::move(hooks));
}
