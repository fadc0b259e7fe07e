// Any text message from the relay: decoded into a request when it is a JSON
// object, then served through the local server's routes over a throwaway
// data directory; the answer is always a whole HTTP answer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/remote/server_state.h"
#include "data/tunnel/tunnel_dispatch.h"
#include "data/tunnel/websocket_reader.h"
#include "support/json_value.h"

namespace {

std::filesystem::path& folder() {
  static std::filesystem::path path;
  return path;
}

const sonvale::SharedServerState& state() {
  static const sonvale::SharedServerState shared = [] {
    char pattern[] = "/tmp/tunnel_request_fuzz.XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    folder() = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return sonvale::make_shared_state(
        sonvale::ServerState::load(dir, "https://team.relay.example", "SONVALE-FUZZ-CODE"));
  }();
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed =
      support::JsonValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok() || !parsed->is_object()) return 0;
  sonvale::TunnelRequest request = sonvale::request_from_message(*parsed);
  // Registrations would grow the grants file without end; the routes that
  // read are what the relay's input can reach unauthenticated.
  if (request.path.rfind("/register", 0) == 0 || request.path.rfind("/oauth/register", 0) == 0)
    return 0;
  sonvale::TunnelDispatchResponse answer =
      sonvale::dispatch_tunnel_request(state(), request, nullptr);
  if (answer.status < 100 || answer.status > 599) std::abort();
  return 0;
}
