// The small operations the remote MCP server rests on: digests, random
// bytes, PKCE, access codes, public origins and JSON token parameters.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "data/model/public_origin.h"
#include "support/json_value.h"

namespace sonvale {

std::array<uint8_t, 32> sha256_bytes(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);
// n bytes from the system's random device, falling back to the bytes of
// fresh random UUIDs when the device cannot be read.
std::string random_bytes(size_t n);
// base64url without padding of SHA-256 of the verifier (43 characters).
std::string pkce_s256_challenge(std::string_view verifier);
// "SONVALE-XXXX-XXXX-XXXX" over "23456789ABCDEFGHJKLMNPQRSTUVWXYZ".
std::string generate_access_code();
// Trimmed, without trailing "/" and without one trailing "/mcp".

// A JSON token request's parameters: the string members of an object.
std::map<std::string, std::string> token_json_params(const support::JsonValue& body);

}  // namespace sonvale
