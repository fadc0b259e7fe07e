/*
 * Carries plan commands to the host in stages. run_host_command takes the commands it knows out of
 * the core's pending list, checks their arguments and queues requests on the session;
 * resolve_host_requests later swaps target names for published node numbers, and
 * expand_host_command flattens each request into pairs of a kind and an argument. Order is kept
 * throughout, and a command that fails a check or a lookup disappears silently. The colour scheme
 * alone takes effect during the checks, before any request is resolved.
 */
#include "engine/core-engine/host_commands.h"

#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "support/ascii_case.h"
#include "support/check.h"
#include "support/unicode.h"

namespace telso {
namespace {

// These are taken whatever their arguments, so one with bad arguments is removed from the pending
// list and then dropped by request_of.
constexpr std::string_view kCandidateNames[] = {
    "blur",       "focus",      "share",          "setScheme",        "scrollIntoView",
    "hideWindow", "selectText", "exitFullscreen", "setWindowOpacity",
};

bool is_candidate(const PlanCommand& command) {
  for (std::string_view name : kCandidateNames) {
    if (command.name == name) return true;
  }
  // With another argument count these two stay pending. request_of relies on this and reads their
  // arguments without checking the size.
  if (command.name == "openURL") return command.arguments.size() == 1;
  if (command.name == "scrollBy") return command.arguments.size() == 3;
  return false;
}

std::optional<ScrollAlign> align_of(const Value& v) {
  if (!v.is_text()) return std::nullopt;
  const std::string_view t = v.as_text();
  if (t == "start") return ScrollAlign::Start;
  if (t == "center") return ScrollAlign::Center;
  if (t == "end") return ScrollAlign::End;
  if (t == "nearest") return ScrollAlign::Nearest;
  return std::nullopt;
}

// Surrounding white space and ASCII case do not matter, so " Dark " is Dark. Empty text means
// Automatic, while an unknown word gives none and the command is dropped.
std::optional<ColourScheme> scheme_of(std::string_view text) {
  const std::string t = support::ascii_lower(support::trim_white_space(text));
  if (t.empty() || t == "auto" || t == "system") return ColourScheme::Automatic;
  if (t == "light") return ColourScheme::Light;
  if (t == "dark") return ColourScheme::Dark;
  return std::nullopt;
}

std::string text_or_empty(const Value& v) {
  return v.is_text() ? std::string(v.as_text()) : std::string();
}

// The scheme is the application's: every other window is woken to show it.
void store_scheme(Engine& session, ColourScheme scheme) {
  // Without an application the scheme is kept on this window, and there are no others to wake.
  if (!session.app) {
    session.window.colour_scheme = scheme;
    return;
  }
  // Stored before any wake, so a window that is woken can already read the new scheme.
  session.app->colour_scheme.store(static_cast<std::uint8_t>(scheme), std::memory_order_release);
  // The targets are collected under the lock and woken after its release, so a wake that needs the
  // windows lock cannot deadlock. The shared pointers keep them alive in between.
  std::vector<std::shared_ptr<WakeTarget>> others;
  {
    auto windows = session.app->windows.lock();
    if (!windows.ok()) support::fatal(kWindowsLockPoisoned);
    for (const auto& [id, entry] : **windows) {
      if (id != session.session_id && entry.wake && !entry.wake->closed()) {
        others.push_back(entry.wake);
      }
    }
  }
  for (const auto& wake : others) wake->wake();
}

// Reads title, text, URL and pictures, in that order. None means the share is invalid, which is
// still reported to the host; see expand_host_command.
std::optional<SharePayload> share_payload(const std::vector<Value>& args) {
  if (args.size() != 4) return std::nullopt;
  const Value& pictures = args[3];
  SharePayload payload;
  if (pictures.is_list()) {
    // An empty list makes the share invalid, whereas an empty optional in its place means a share
    // without pictures.
    if (pictures.items().empty()) return std::nullopt;
    for (const Value& item : pictures.items()) {
      if (!item.is_text()) return std::nullopt;
      payload.items.emplace_back(item.as_text());
    }
  } else if (!(pictures.is_optional() && pictures.option_value() == nullptr)) {
    return std::nullopt;
  }
  payload.title = text_or_empty(args[0]);
  payload.text = text_or_empty(args[1]);
  // A URL that is not text stays unset instead of becoming empty, because expansion treats an
  // empty URL as invalid and a missing one as fine.
  if (args[2].is_text()) payload.url = std::string(args[2].as_text());
  return payload;
}

// The request a candidate command makes, or none when it fails its checks.
std::optional<HostRequest> request_of(Engine& session, const PlanCommand& command,
                                      std::optional<CoreNodeName> source) {
  const std::string& name = command.name;
  const std::vector<Value>& args = command.arguments;
  HostRequest r;
  if (name == "blur") {
    r.kind = HostRequestKind::Blur;
  } else if (name == "focus") {
    // Without arguments the window itself is focused; with one, the target must be non-empty text.
    if (args.empty()) {
      r.kind = HostRequestKind::FocusWindow;
    } else {
      if (!args[0].is_text() || args[0].as_text().empty()) return std::nullopt;
      r.kind = HostRequestKind::Focus;
      r.text = std::string(args[0].as_text());
    }
  } else if (name == "selectText") {
    if (args.size() != 1 || !args[0].is_text()) return std::nullopt;
    r.kind = HostRequestKind::SelectText;
    r.text = std::string(args[0].as_text());
  } else if (name == "hideWindow" || name == "exitFullscreen") {
    if (!args.empty()) return std::nullopt;
    r.kind = name == "hideWindow" ? HostRequestKind::HideWindow : HostRequestKind::ExitFullscreen;
  } else if (name == "setWindowOpacity") {
    if (args.size() != 1 || !args[0].is_number()) return std::nullopt;
    const double v = args[0].as_number();
    r.kind = HostRequestKind::SetWindowOpacity;
    // Out of range travels as NaN so that the host reports it.
    r.opacity = v >= 0 && v <= 1 ? static_cast<float>(v) : std::nanf("");
  } else if (name == "openURL") {
    if (!args[0].is_text()) return std::nullopt;
    r.kind = HostRequestKind::OpenUrl;
    r.text = std::string(args[0].as_text());
  } else if (name == "scrollBy") {
    if (!args[0].is_text() || args[0].as_text().empty()) return std::nullopt;
    if (!args[1].is_number() || !args[2].is_number()) return std::nullopt;
    const float dx = static_cast<float>(args[1].as_number());
    const float dy = static_cast<float>(args[2].as_number());
    // Tests the narrowed floats, so a finite double such as 1e300, which becomes infinite as a
    // float, is dropped as well.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    r.kind = HostRequestKind::ScrollBy;
    r.text = std::string(args[0].as_text());
    r.dx = dx;
    r.dy = dy;
  } else if (name == "scrollIntoView") {
    if (args.size() != 4 || !args[0].is_text()) return std::nullopt;
    r.kind = HostRequestKind::ScrollIntoView;
    r.text = std::string(args[0].as_text());
    // A missing or unknown alignment does not drop the command; it falls back to Start here and to
    // Nearest on the other axis.
    r.block = align_of(args[1]).value_or(ScrollAlign::Start);
    r.inline_align = align_of(args[2]).value_or(ScrollAlign::Nearest);
    r.smooth = args[3].is_text() && args[3].as_text() == "smooth";
  } else if (name == "setScheme") {
    if (args.empty() || !args[0].is_text()) return std::nullopt;
    const auto scheme = scheme_of(args[0].as_text());
    if (!scheme) return std::nullopt;
    store_scheme(session, *scheme);
    r.kind = HostRequestKind::SetScheme;
    r.scheme = *scheme;
  } else if (name == "share") {
    r.kind = HostRequestKind::Share;
    if (source && session.publication.publisher) {
      r.anchor = session.publication.publisher->published_number(*source);
    }
    // The request is made even when the payload is none, so the host still gets an answer for a
    // failed share.
    r.share = share_payload(args);
  } else {
    return std::nullopt;
  }
  return r;
}

// Adds one item for each code point, not each byte: "aé" is three bytes but gives two items, 97
// and 233.
void push_scalars(HostCommand& command, std::uint32_t kind, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const support::Utf8Char c = support::decode_utf8_at(text, at);
    command.items.push_back({kind, static_cast<std::uint32_t>(c.code_point)});
    at += c.length;
  }
}

std::uint32_t bits_of(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

}  // namespace

// Every command is moved into one of two lists and the pending list is then replaced, which keeps
// the order in both.
std::vector<std::vector<Value>> take_plan_commands(CoreHost& host, std::string_view name) {
  std::vector<std::vector<Value>> taken;
  std::vector<PlanCommand> kept;
  for (PlanCommand& command : host.pending_commands) {
    if (command.name == name) {
      taken.push_back(std::move(command.arguments));
    } else {
      kept.push_back(std::move(command));
    }
  }
  host.pending_commands = std::move(kept);
  return taken;
}

void run_host_command(Engine& session, std::optional<CoreNodeName> source) {
  if (!session.booted()) return;
  std::vector<PlanCommand> candidates;
  CoreHost* host = session.running->core ? downcast_core_host(*session.running->core) : nullptr;
  if (host != nullptr) {
    std::vector<PlanCommand> kept;
    for (PlanCommand& command : host->pending_commands) {
      (is_candidate(command) ? candidates : kept).push_back(std::move(command));
    }
    host->pending_commands = std::move(kept);
  }
  // The pending list is already rewritten here, so a command that yields no request is gone and is
  // not tried again on the next run.
  for (const PlanCommand& command : candidates) {
    if (auto request = request_of(session, command, source)) {
      session.host_requests.push_back(std::move(*request));
    }
  }
}

void resolve_host_requests(Engine& session) {
  std::vector<HostRequest> requests = std::move(session.host_requests);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  session.host_requests.clear();
  const ScenePublisher* publisher = session.publication.publisher.get();
  // Without a publisher no target resolves: requests that need a node are dropped, while those
  // such as Blur still go through.
  auto resolve = [&](const std::string& target) -> std::optional<std::uint32_t> {
    if (publisher == nullptr) return std::nullopt;
    return publisher->resolve_target(target);
  };
  // Insets are produced only further down, so finding one in the queue is fatal. Checking all
  // requests first means no command has been appended by then.
  for (const HostRequest& r : requests) {
    if (r.kind == HostRequestKind::ScrollInsets) support::fatal(kInsetsAfterProjection);
  }
  for (HostRequest& r : requests) {
    switch (r.kind) {
      case HostRequestKind::Focus:
      case HostRequestKind::SelectText:
      case HostRequestKind::ScrollBy:
      case HostRequestKind::ScrollIntoView: {
        const auto node = resolve(r.text);
        if (!node) continue;
        r.node = *node;
        if (r.kind == HostRequestKind::ScrollIntoView && !r.position_flag) {
          // The publisher cannot be null here, since the target resolved through it. The insets
          // are appended before the scroll itself, so the host reads them first.
          for (const ScrollInsets& s : publisher->scroll_insets(*node)) {
            HostRequest insets;
            insets.kind = HostRequestKind::ScrollInsets;
            insets.node = s.node;
            for (int i = 0; i < 4; ++i) insets.insets[i] = s.insets[i];
            session.host_commands.push_back(expand_host_command(insets));
          }
        }
        break;
      }
      case HostRequestKind::Share:
        if (r.share) {
          for (const std::string& item : r.share->items) {
            // A picture that is not shown is left out of the share.
            if (const auto node = resolve(item)) r.pictures.push_back(*node);
          }
        }
        break;
      default:
        break;
    }
    session.host_commands.push_back(expand_host_command(r));
  }
}

// The item kinds form the protocol with the host, so a number changed here must change on the
// reading side too.
HostCommand expand_host_command(const HostRequest& r) {
  HostCommand c;
  auto item = [&](std::uint32_t kind, std::uint32_t argument) {
    c.items.push_back({kind, argument});
  };
  switch (r.kind) {
    case HostRequestKind::SetScheme:
    case HostRequestKind::SchemeRecord:
      item(1, static_cast<std::uint32_t>(r.scheme));
      break;
    case HostRequestKind::Focus:
      item(2, r.node);
      break;
    case HostRequestKind::SelectText:
      item(60, r.node);
      break;
    case HostRequestKind::Blur:
      item(3, 0);
      break;
    case HostRequestKind::FocusWindow:
      item(5, 0);
      break;
    case HostRequestKind::HideWindow:
      item(6, 0);
      break;
    case HostRequestKind::SetWindowOpacity:
      item(7, bits_of(r.opacity));
      break;
    case HostRequestKind::ExitFullscreen:
      item(8, 0);
      break;
    case HostRequestKind::ScrollInsets:
      item(48, r.node);
      for (int i = 0; i < 4; ++i) {
        item(49 + static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r.insets[i]));
      }
      break;
    case HostRequestKind::ScrollIntoView:
      if (r.position_flag) {
        // The position travels in the kind. Flipping the exponent bits turns 1.0 (0x3F800000) into
        // 0x40000000, and every finite position gets a kind with some exponent bit set, so it
        // cannot collide with the small kinds used elsewhere.
        item(bits_of(r.position) ^ 0x7F800000u, r.node);
      } else {
        // Packs both alignments and the smooth flag into one kind. While each alignment is below 4
        // the result lies in 16 to 31, or 32 to 47 when smooth, just under the 48 that starts the
        // insets. Values 1 and 3 with smooth give 16 + 1 + 12 + 16 = 45.
        item(16 + static_cast<std::uint32_t>(r.block) +
                 4 * static_cast<std::uint32_t>(r.inline_align) + (r.smooth ? 16 : 0),
             r.node);
      }
      break;
    case HostRequestKind::Share:
      // An invalid share shrinks to this single item with argument 0; a valid one ends with the
      // same kind and argument 1.
      if (!r.share || (r.share->url && r.share->url->empty())) {
        item(15, 0);
        break;
      }
      if (r.anchor) {
        item(10, *r.anchor);
      } else {
        item(53, 0);
      }
      push_scalars(c, 11, r.share->title);
      push_scalars(c, 12, r.share->text);
      if (r.share->url) push_scalars(c, 13, *r.share->url);
      for (std::uint32_t picture : r.pictures) item(14, picture);
      item(15, 1);
      break;
    case HostRequestKind::ScrollBy:
      item(54, r.node);
      item(55, bits_of(r.dx));
      item(56, bits_of(r.dy));
      break;
    case HostRequestKind::OpenUrl:
      // The two outer items frame the text: "ab" becomes 57, 58 with 97, 58 with 98, then 59.
      item(57, 0);
      push_scalars(c, 58, r.text);
      item(59, 0);
      break;
  }
  return c;
}

}  // namespace telso
