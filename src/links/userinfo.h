// The user-info part of an address ("user:password@" before the host): the
// credentials it carries, and the address without it, which is the only
// form ever written anywhere (names, rows, queues, lists, logs).
#pragma once

#include <string>
#include <string_view>

namespace pictorva::links {

struct UserInfo {
    bool present = false;  // the address had a user-info part, even an empty one
    std::string user;      // percent-decoded
    std::string password;  // percent-decoded; "" without ":"
};

// The address without its user-info; unchanged when it has none. An
// address without "scheme://" is read as if "http://" came before it,
// unless it names another scheme ("mailto:me@host").
std::string withoutUserInfo(std::string_view address, UserInfo* taken = nullptr);

}  // namespace pictorva::links
