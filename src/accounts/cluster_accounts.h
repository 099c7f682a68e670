// The accounts of linked nodes, kept in Redis (one hash per account, see
// docs/cluster.md), and the answers to the requests that need them: LG
// (the level, or -2), RG (1 created, 0 taken), CP and CP2 (1 or -2), CP1
// (the hint question, or "htdataerror"). Runs on the transport's answering
// thread: hashing is slow and never happens on an event loop.
#pragma once

#include <optional>

#include "accounts/password_hash.h"
#include "accounts/user_database.h"
#include "nodelink/transport_hooks.h"

// None when Redis failed meanwhile: the request waits for another try. A
// new account or password is answered only once this node also holds it
// on disk, as an account file in copies' directory: should Redis lose it,
// the copy puts it back.
std::optional<RequestAnswer> AnswerFromAccounts(const ParsedRecord& request, CRedisCalls& redis,
                                                const UserDatabase& copies);
// Every account this node holds a copy of, put back where Redis lacks it or
// holds an older password: how many copies were looked at; none when Redis
// failed.
std::optional<size_t> RestoreAccountCopies(CRedisCalls& redis, const UserDatabase& copies);
// Another node's account, kept here in the account files' format (AC).
bool KeepAccountCopy(const ParsedRecord& record, const UserDatabase& copies);

// Gives the account in Redis the hash of this password, made when it is
// missing; its other fields (level, recovery data) stay. The operator's
// command, which asks for no old password. False when Redis failed.
bool SetClusterAccountPassword(CRedisCalls& redis, const std::string& name, const std::string& password,
                               const HashCost& cost);
