#pragma once
// The projection window's life as the back end sees it: the slide payload, the delivery to the
// projection page with its ready and painted handshake (a payload's fall-back, no show without the
// page's paint notice), the show tokens, and the parts shared by the commands, the window's event handler and the
// shell.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "lib/app.hpp"
#include "lib/dispatcher.hpp"

namespace cantrela {

inline constexpr const char* kProjectionLabel = "projection";
inline constexpr std::chrono::milliseconds kPayloadFallback{500};
// The most text a slide may carry: far above any slide the presenter makes (it cuts its slides
// at a few thousand characters), far below what keeps the projection page from painting.
inline constexpr size_t kSlideTextLimit = 256 * 1024;
// A generation is a series (the bits above these) and a count that only rises within it.
inline constexpr int kGenerationCountBits = 20;

// The payload of a slide, read from project_slide's arguments by the field table in the
// table's order (the first bad argument is the one refused); and the payload of a picture.
// Neither carries a token.
ProjectionPayload slide_payload(const Call& call);
ProjectionPayload image_payload(const std::string& path);
// A copy carrying the show token as its last member.
ProjectionPayload with_token(ProjectionPayload payload, uint64_t token);

// Refuses a slide whose title or text is past the limit, with the message the caller shows.
Status check_slide_size(const ProjectionPayload& payload);

// What the user interface says of a request beside its payload: the number it gave the projection
// (`generation`), and whether the monitor only stands in for the operator's, which went away.
struct ProjectionAsk {
  std::optional<int64_t> generation;
  bool stand_in = false;
};

// Stores the payload as the current slide and takes it to the window on `monitor`: delivered
// to the window standing there (shown once painted when it is hidden), or kept for the page of
// the window the user interface creates next. A payload of a projection the user interface has
// already ended changes nothing. The monitor is remembered as the last projected one unless it
// stands in: the next start must choose the operator's monitor, not the one left over.
void project_slide_payload(App& app, const DbHandle& db, const std::string& monitor, ProjectionPayload payload,
                           ProjectionAsk ask = {});
void project_image_payload(App& app, const DbHandle& db, const std::string& monitor, ProjectionPayload payload,
                           ProjectionAsk ask = {});

// Remembers the monitor in the setting last_projected_monitor; a failed write is logged and
// queued as a telemetry "error" event.
void persist_last_monitor(const DbHandle& db, const std::string& monitor);

// A window closed or replaced is no longer waiting to be shown: its pending show and any payload
// parked for its page are dropped, so neither a late paint notice nor a fall-back brings it back.
void forget_pending_show(App& app);

// Hides the projection window, forgets the current slide and tells the pages
// ("projection-closed" with reason "hidden"). Fails only when hiding fails. The projection it
// ends (its generation), when named, is ended whatever happens: nothing of it, nor of an earlier
// projection of its series, is shown afterwards.
Status close_projection_window(App& app, std::optional<int64_t> generation = std::nullopt);

// Destroys the projection window on the back end's own request: its end is not announced.
void destroy_projection_window(App& app);

// The projection's monitor went away: the window is hidden and destroyed, the current slide
// forgotten, and the pages told once ("projection-closed" with reason "destroyed"), shown or not,
// so nothing can show it on the monitor that remains; the next projection makes a window where
// the operator asks.
void end_projection_on_removed_monitor(App& app);

// Destroyed handler of every projection window.
void on_projection_window_destroyed(App& app);
std::function<void(WindowEvent)> projection_window_events(App& app);

// Back-end listeners of the projection page's handshake events.
void on_projection_painted(App& app, const Json& payload);
void on_projection_ready(App& app, const Json& payload);

}  // namespace cantrela
