#include "support/named_thread.h"

#include <pthread.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace support {

namespace {

std::mutex g_registry_mutex;
std::map<std::thread::id, std::string>& registry() {
  static auto* names = new std::map<std::thread::id, std::string>();
  return *names;
}

// Removes the thread's registry entry when its body ends, even by throwing.
class Deregistration {
 public:
  Deregistration() = default;
  ~Deregistration() {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    registry().erase(std::this_thread::get_id());
  }
  Deregistration(const Deregistration&) = delete;
  Deregistration& operator=(const Deregistration&) = delete;
};

}  // namespace

std::string os_thread_name(std::string_view name) {
  constexpr std::size_t kMax = 15;
  if (name.size() <= kMax) return std::string(name);
  std::size_t cut = kMax;
  // Back off over continuation bytes so the OS name stays valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> body) {
  try {
    // The starter enters the name before the body may run, so the entry is
    // visible as soon as this returns and is never left behind by a body
    // that ends first.
    auto registered = std::make_shared<std::promise<void>>();
    std::shared_future<void> ready = registered->get_future().share();
    const std::string os_name = os_thread_name(name);
    std::thread thread([os_name, ready, body = std::move(body)] {
      Deregistration deregistration;
      ready.wait();
      pthread_setname_np(pthread_self(), os_name.c_str());
      body();
    });
    {
      std::lock_guard<std::mutex> lock(g_registry_mutex);
      registry()[thread.get_id()] = std::move(name);
    }
    registered->set_value();
    return thread;
  } catch (const std::system_error& error) {
    return Err{std::string(error.code().message())};
  } catch (const std::bad_alloc&) {
    return Err{std::string("out of memory")};
  }
}

std::optional<std::string> current_thread_name() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  const auto it = registry().find(std::this_thread::get_id());
  if (it == registry().end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> running_thread_names() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  std::vector<std::string> names;
  names.reserve(registry().size());
  for (const auto& entry : registry()) names.push_back(entry.second);
  return names;
}

}  // namespace support
