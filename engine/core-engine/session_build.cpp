/*
 * Moves the prepared parts into a new session and, given a start URL, opens it through the
 * session's own opener.
 */
#include "engine/core-engine/session_build.h"

#include <utility>

namespace telso {

support::Result<std::unique_ptr<Engine>, std::string> session_build(
    SessionParts parts, const std::optional<std::string>& start_url) {
  auto session = std::make_unique<Engine>();
  session->session_id = parts.session_id;
  session->primary_window = parts.primary_window;
  session->rooted_window = parts.rooted_window;
  session->app = std::move(parts.app);
  session->fence_epoch = parts.fence_epoch;
  session->running = std::move(parts.running);
  session->publication.publisher = std::move(parts.publisher);
  session->clock = std::move(parts.clock);
  session->options = std::move(parts.options);
  session->window = parts.window;
  session->dispatcher = std::move(parts.dispatcher);
  session->opener = std::move(parts.opener);
  // Without a start URL the opener may be null.
  if (!start_url) return session;
  support::expect(session->opener != nullptr, "a location opener for a start URL");
  auto opened = session->opener->open_location(*session, *start_url);
  if (!opened.ok()) {
    std::string text = refusal_debug(opened.error());
    // Closing the loader fails whatever work the refused opening had issued, so its waiters get an
    // answer before the session is destroyed on return.
    close_loader(session->loader);
    return support::Err{std::move(text)};
  }
  return session;
}

}  // namespace telso
