/*
 * Counts notifier calls over a series of status updates, one of them a repeat.
 */
#include "data/tunnel/tunnel_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "data/remote/status_notifier.h"
#include "data/tunnel/relay_slug.h"

namespace sonvale {
namespace {

TEST(TunnelStatus, NotifiesOnlyOnChange) {
  std::atomic<int> calls{0};
  set_status_notifier([&] { ++calls; });
  TunnelRuntimeStatus status("My-Team");
  EXPECT_EQ(status.snapshot().state, TunnelState::Connecting);
  EXPECT_EQ(status.snapshot().public_url, "https://my-team." + std::string(kRelayDomain));
  status.set_status(TunnelState::Connected, "");
  status.set_status(TunnelState::Connected, "");
  status.set_status(TunnelState::Reconnecting, "lost");
  // The first Connected counts, its repeat doesn't, Reconnecting does: 2.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(status.snapshot().message, "lost");
  // The notifier refers to the local counter, so it must be removed before the counter goes away.
  set_status_notifier(nullptr);
}

}  // namespace
}  // namespace sonvale
