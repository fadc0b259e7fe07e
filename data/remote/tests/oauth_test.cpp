/*
 * Checks the pieces the OAuth server is built from, without opening a socket: digests, random
 * codes, clean-up of origins and token parameters, and the stored form of clients and tokens. The
 * primitives are called directly with small inputs. The record tests send JSON text through the
 * parser, then the writer, and compare the result byte for byte, so the file format itself is
 * pinned here.
 */
#include <gtest/gtest.h>

#include <set>

#include "data/remote/oauth_primitives.h"
#include "data/remote/oauth_records.h"

namespace sonvale {
namespace {

TEST(OAuthPrimitives, DigestsAndChallenges) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The example verifier and challenge of RFC 7636.
  EXPECT_EQ(pkce_s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // An empty verifier is hashed like any other text: 32 digest bytes are 256 bits, which take 43
  // base64url characters without padding.
  EXPECT_EQ(pkce_s256_challenge("").size(), 43u);
}

TEST(OAuthPrimitives, RandomBytesAndAccessCodes) {
  EXPECT_TRUE(random_bytes(0).empty());
  EXPECT_EQ(random_bytes(12).size(), 12u);
  EXPECT_NE(random_bytes(32), random_bytes(32));
  const std::string alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string code = generate_access_code();
    // 8 characters of prefix, then three groups of 4 with 2 dashes: 8 + 12 + 2 = 22, which puts
    // the dashes at 12 and 17.
    ASSERT_EQ(code.size(), 22u);
    ASSERT_EQ(code.substr(0, 8), "SONVALE-");
    for (size_t k = 8; k < 22; ++k) {
      if (k == 12 || k == 17) {
        EXPECT_EQ(code[k], '-');
      } else {
        EXPECT_NE(alphabet.find(code[k]), std::string::npos) << code;
      }
    }
    seen.insert(code);
  }
  // Twelve characters from 32 give 60 random bits, so even one repeat in 200 codes is very
  // unlikely; the bound is loose on purpose.
  EXPECT_GT(seen.size(), 190u);
}

TEST(OAuthPrimitives, NormalizePublicOrigin) {
  struct Case {
    const char* in;
    const char* out;
  };
  // One trailing /mcp is dropped, in lower case only, so /mcp/mcp keeps its first part and /MCP
  // stays whole.
  for (auto c :
       {Case{"  https://a.example/mcp/ ", "https://a.example"},
        Case{"https://a.example/mcp/mcp", "https://a.example/mcp"},
        Case{"https://a.example/MCP", "https://a.example/MCP"}, Case{"///", ""}, Case{"/mcp", ""},
        Case{" \t ", ""}, Case{"https://a.example/base/", "https://a.example/base"}}) {
    EXPECT_EQ(normalize_public_origin(c.in), c.out) << c.in;
  }
}

TEST(OAuthPrimitives, TokenJsonParamsKeepOnlyStrings) {
  auto body = support::JsonValue::parse(R"({"grant_type":5,"code":"abc","x":null,"y":["z"]})");
  ASSERT_TRUE(body.ok());
  auto params = token_json_params(*body);
  EXPECT_EQ(params.size(), 1u);
  EXPECT_EQ(params["code"], "abc");
  EXPECT_TRUE(token_json_params(support::JsonValue("text")).empty());
}

// Serves as input and as expected output, so its indentation, key order and missing final newline
// must match the writer exactly.
constexpr const char* kState = R"({
  "clients": {
    "sonvale_a": {
      "client_id": "sonvale_a",
      "client_name": "Agent",
      "redirect_uris": [
        "http://127.0.0.1:9/cb"
      ],
      "token_endpoint_auth_method": "none",
      "created_at": 1700000000
    }
  },
  "tokens": [
    {
      "access_token_sha256": "aa",
      "refresh_token_sha256": "bb",
      "client_id": "sonvale_a",
      "client_name": "Agent",
      "scope": "mcp:read mcp:write",
      "issued_at": 1,
      "expires_at": 2,
      "refresh_expires_at": 3
    }
  ]
})";

TEST(OAuthRecords, RoundTripInFileForm) {
  auto state = parse_oauth_disk_state(kState);
  ASSERT_TRUE(state.ok()) << state.error().to_string();
  EXPECT_FALSE(state->clients.at("sonvale_a").client_secret_sha256.has_value());
  EXPECT_FALSE(state->tokens.at(0).resource.has_value());
  EXPECT_EQ(write_oauth_disk_state(*state), kState);
  // Unknown keys are ignored, and absent clients or tokens read as empty.
  auto empty = parse_oauth_disk_state(R"({"other":1})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->clients.empty() && empty->tokens.empty());
  EXPECT_EQ(write_oauth_disk_state({}), "{\n  \"clients\": {},\n  \"tokens\": []\n}");
}

TEST(OAuthRecords, OneInvalidRecordRefusesTheFile) {
  std::string no_scope = kState;
  // The searched text must match kState exactly; if find returned npos, replace would throw.
  no_scope.replace(no_scope.find("      \"scope\": \"mcp:read mcp:write\",\n"),
                   std::string("      \"scope\": \"mcp:read mcp:write\",\n").size(), "");
  EXPECT_FALSE(parse_oauth_disk_state(no_scope).ok());
  // In turn: a string where a list belongs, a fractional time, a time given as text, and a
  // repeated key.
  for (
      const char* bad : {
          R"({"clients":{"a":{"client_id":"a","client_name":"n","redirect_uris":"x","token_endpoint_auth_method":"none","created_at":1}}})",
          R"({"tokens":[{"access_token_sha256":"a","refresh_token_sha256":"b","client_id":"c","client_name":"d","scope":"s","issued_at":1.5,"expires_at":2,"refresh_expires_at":3}]})",
          R"({"tokens":[{"access_token_sha256":"a","refresh_token_sha256":"b","client_id":"c","client_name":"d","scope":"s","issued_at":"1","expires_at":2,"refresh_expires_at":3}]})",
          R"({"clients":{},"clients":{}})",
      }) {
    EXPECT_FALSE(parse_oauth_disk_state(bad).ok()) << bad;
  }
  // A null optional field reads as absent and is left out when written back.
  auto null_secret = parse_oauth_disk_state(
      R"({"clients":{"a":{"client_id":"a","client_name":"n","redirect_uris":[],"token_endpoint_auth_method":"none","client_secret_sha256":null,"created_at":1}}})");
  ASSERT_TRUE(null_secret.ok());
  EXPECT_EQ(write_oauth_disk_state(*null_secret).find("client_secret_sha256"), std::string::npos);
}

}  // namespace
}  // namespace sonvale
