// "RegNewUser": one HTTP/1.0 GET to the service's registration page.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "method_table.h"

namespace registration_code {
constexpr int kNameRefused = 12;
constexpr int kSocketsStartFailed = 11;
constexpr int kLookupFailed = 10;
constexpr int kSocketFailed = 9;
constexpr int kConnectOrSendFailed = 8;
}  // namespace registration_code

// The lookup, connecting, sending and the whole reply share one deadline;
// a lookup not done by then gives kLookupFailed, a server that has not
// answered kConnectOrSendFailed.
constexpr std::chrono::milliseconds kRegistrationDeadline{15000};

// Letters, digits, full stops and underscores, not digits only.
bool is_acceptable_user_name(const std::string& name);

// The request text, with the three values percent-encoded.
std::string registration_request(const std::string& host, const std::string& name,
                                 const std::string& email, const std::string& password);

// The code of the reply's last byte: its digit, else 0.
int reply_code(const std::string& reply);

// Registers on the service's own page; the password in plain form.
int register_new_user(const std::string& name, const std::string& email,
                      const std::string& password);
// The same against any host and port (tests use a local server).
int register_new_user_at(const std::string& host, uint16_t port, const std::string& name,
                         const std::string& email, const std::string& password,
                         std::chrono::milliseconds deadline = kRegistrationDeadline);

bool register_new_user_method(CAddInNative& object, tVariant* result, tVariant* params);
