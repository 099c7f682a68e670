/*
 * Builds every script once, at startup, as one shared Lua prelude followed by a body. The prelude
 * sets p to the key prefix from ARGV[1] and defines helpers for the bodies to call. apply writes
 * four-argument state changes and returns the index just past them; an "H" change also lists its
 * key in the prefix's "state" set. under, dropNode and hashes find, delete or read a node's hashes
 * through that set. firstTime refuses a sequence at or below the run's last one, kept for a day.
 * streamIds reads a stream's last and highest deleted ids, or '0-0' when it does not exist.
 */
#include "nodelink/redis_scripts.h"

namespace redis_scripts {
namespace {

// Helpers every script starts with.
constexpr const char kPrelude[] = R"lua(
local p = ARGV[1]
local function apply(at, count)
  for k = 1, count do
    local key = p .. ARGV[at + 1]
    if ARGV[at] == 'H' then
      redis.call('HSET', key, ARGV[at + 2], ARGV[at + 3])
      redis.call('SADD', p .. 'state', key)
    else
      redis.call('HDEL', key, ARGV[at + 2])
    end
    at = at + 4
  end
  return at
end
local function under(start)
  local found = {}
  for _, key in ipairs(redis.call('SMEMBERS', p .. 'state')) do
    if string.sub(key, 1, #start) == start then table.insert(found, key) end
  end
  return found
end
local function dropNode(node)
  for _, key in ipairs(under(p .. 'node:' .. node .. ':')) do
    redis.call('DEL', key)
    redis.call('SREM', p .. 'state', key)
  end
end
local function hashes(start)
  local out = {}
  for _, key in ipairs(under(start)) do
    table.insert(out, string.sub(key, #p + 1))
    table.insert(out, redis.call('HGETALL', key))
  end
  return out
end
-- Each record of a run is taken once: a batch sent again after its reply
-- was lost skips what Redis already took. Numbers rise within a run.
local function firstTime(run, sequence)
  local key = p .. 'published:' .. run
  local last = tonumber(redis.call('GET', key) or '0')
  if tonumber(sequence) <= last then return false end
  redis.call('SET', key, sequence, 'EX', 86400)
  return true
end
local function nowMs()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function streamIds(stream)
  if redis.call('EXISTS', stream) == 0 then return '0-0', '0-0' end
  local info = redis.call('XINFO', 'STREAM', stream)
  local last, deleted = '0-0', '0-0'
  for i = 1, #info, 2 do
    if info[i] == 'last-generated-id' then last = info[i + 1] end
    if info[i] == 'max-deleted-entry-id' then deleted = info[i + 1] end
  end
  return last, deleted
end
)lua";

// The body is appended after the prelude into one chunk, so it can use p and the helpers as
// locals.
std::string WithPrelude(const char* body) { return std::string(kPrelude) + body; }

}  // namespace

// Changes begin at ARGV[9], and ARGV[8] gives their count: with a count of 2 they are ARGV[9..16].
// A resent sequence returns 'again' before XADD, so neither the stream nor the state is written
// twice.
const std::string kPublish = WithPrelude(R"lua(
if not firstTime(ARGV[5], ARGV[7]) then return 'again' end
local id = redis.call('XADD', p .. ARGV[2], 'MAXLEN', '~', ARGV[3], '*', 'n', ARGV[4], 'i', ARGV[5], 'r', ARGV[6])
apply(9, tonumber(ARGV[8]))
return id
)lua");

// A room line takes the room's next offset. An offset at or below one this
// node has seen in the same epoch means Redis went back in time (restored
// from an older snapshot, a lagging replica promoted): the cluster starts a
// new epoch rather than hand out places that lines already hold.
const std::string kPublishLine = WithPrelude(R"lua(
if not firstTime(ARGV[5], ARGV[9]) then return 'again' end
local epoch = redis.call('GET', p .. 'epoch') or ''
local offset = redis.call('HINCRBY', p .. 'offsets', ARGV[7], 1)
local floor = tonumber(ARGV[11])
if epoch == ARGV[10] and offset <= floor then
  epoch = ARGV[12]
  redis.call('SET', p .. 'epoch', epoch)
  offset = floor + 1
  redis.call('HSET', p .. 'offsets', ARGV[7], offset)
end
return redis.call('XADD', p .. ARGV[2], 'MAXLEN', '~', ARGV[3], '*', 'n', ARGV[4], 'i', ARGV[5], 'r', ARGV[6],
                  'o', offset, 'e', epoch, 'k', ARGV[8])
)lua");

// Compare and set: the epoch moves only while it still equals ARGV[2]. The epoch now is returned
// either way, so a node that lost the race learns the winner's epoch.
const std::string kNewEpochAfter = WithPrelude(R"lua(
if (redis.call('GET', p .. 'epoch') or '') == ARGV[2] then redis.call('SET', p .. 'epoch', ARGV[3]) end
return redis.call('GET', p .. 'epoch') or ''
)lua");

// SET NX makes an epoch only when Redis has none. Old hashes of the node go before its own changes
// are written from ARGV[10]. apply returns the index after them, which holds the shared count.
// With one own change that is ARGV[10..13], the count at ARGV[14] and shared changes from
// ARGV[15]. Shared changes are written only into a new or unfamiliar epoch.
const std::string kHello = WithPrelude(R"lua(
local node = ARGV[2]
local made = redis.call('SET', p .. 'epoch', ARGV[5], 'NX')
local epoch = redis.call('GET', p .. 'epoch')
dropNode(node)
local at = apply(10, tonumber(ARGV[9]))
if made or epoch ~= ARGV[4] then apply(at + 1, tonumber(ARGV[at])) end
redis.call('ZADD', p .. 'nodes', string.format('%.0f', nowMs()), node)
redis.call('XADD', p .. ARGV[6], 'MAXLEN', '~', ARGV[7], '*', 'n', node, 'i', ARGV[3], 'r', ARGV[8])
return epoch
)lua");

// All values come from one script run, so the epoch, stream ids, nodes and hashes match each
// other.
const std::string kSnapshot = WithPrelude(R"lua(
local last, deleted = streamIds(p .. ARGV[2])
return {redis.call('GET', p .. 'epoch') or '', last, deleted, redis.call('ZRANGE', p .. 'nodes', 0, -1), hashes(p)}
)lua");

// XRANGE with the same start and end yields 1 only while that exact entry is still in the stream.
// '0-0' skips this check, and first stays '0-0' for an empty or missing stream.
const std::string kResumeCheck = WithPrelude(R"lua(
local stream = p .. ARGV[2]
local last, deleted = streamIds(stream)
local held, first = 0, '0-0'
if redis.call('EXISTS', stream) == 1 then
  if ARGV[3] ~= '0-0' then held = #redis.call('XRANGE', stream, ARGV[3], ARGV[3]) end
  local oldest = redis.call('XRANGE', stream, '-', '+', 'COUNT', 1)
  if #oldest > 0 then first = oldest[1][1] end
end
return {redis.call('GET', p .. 'epoch') or '', deleted, held, first}
)lua");

// The ':' after the node name keeps node "a" from matching the keys of node "ab".
const std::string kNodeState = WithPrelude(R"lua(
return hashes(p .. 'node:' .. ARGV[2] .. ':')
)lua");

// ZADD returns 1 only for a node missing from the set, for example one buried meanwhile. '%.0f'
// writes the score without an exponent.
const std::string kHeartbeat = WithPrelude(R"lua(
local now = string.format('%.0f', nowMs())
local added = redis.call('ZADD', p .. 'nodes', now, ARGV[2])
return {added, now, redis.call('ZRANGE', p .. 'nodes', 0, -1, 'WITHSCORES')}
)lua");

// The age is measured on Redis's clock. A node that is already gone returns 0, so of two nodes
// burying it only one writes the BYE. With oldest 30000 and a node seen 1000 ms ago, 0 is
// returned; -1 skips the age test.
const std::string kBury = WithPrelude(R"lua(
local node = ARGV[2]
local seen = redis.call('ZSCORE', p .. 'nodes', node)
if not seen then return 0 end
local oldest = tonumber(ARGV[3])
if oldest >= 0 and nowMs() - tonumber(seen) <= oldest then return 0 end
redis.call('ZREM', p .. 'nodes', node)
dropNode(node)
redis.call('XADD', p .. ARGV[4], 'MAXLEN', '~', ARGV[5], '*', 'n', ARGV[6], 'i', ARGV[7], 'r', ARGV[8])
return 1
)lua");

// SET NX keeps the first answer stored, and every later answerer publishes that one instead of its
// own. XACK then settles the request entry in its group.
const std::string kAnswer = WithPrelude(R"lua(
redis.call('SET', p .. ARGV[2], ARGV[4], 'NX', 'EX', ARGV[3])
local stored = redis.call('GET', p .. ARGV[2]) or ARGV[4]
redis.call('XADD', p .. ARGV[5], 'MAXLEN', '~', ARGV[6], '*', 'n', ARGV[7], 'i', ARGV[8], 't', ARGV[9],
           'ti', ARGV[10], 'r', stored)
redis.call('XACK', p .. ARGV[11], ARGV[12], ARGV[13])
return stored
)lua");

}  // namespace redis_scripts
