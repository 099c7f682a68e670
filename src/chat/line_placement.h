// CLinePlacement: how a line said by an API client was kept, for its answer.
// In a cluster a chat line is answered once Redis holds it in its room's
// order; a line its node had to show without that place (Redis away, or no
// place in time) is answered as kept on this node only. The delivery
// settles it when it shows the line; a line that is never shown (dropped on
// its way) settles it as it goes, so no answer waits for ever.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

enum class LineKept { kShared, kHereOnly };

class CLinePlacement {
 public:
  using Then = std::function<void(LineKept kept)>;

  ~CLinePlacement() { Settle(LineKept::kShared); }

  // The first call counts.
  void Settle(LineKept kept) {
    Then then;
    {
      const std::lock_guard<std::mutex> guard(m_lock);
      if (m_kept) return;
      m_kept = kept;
      then = std::move(m_then);
    }
    if (then) then(kept);
  }
  // Runs at once when settled already, else when it is.
  void WhenSettled(Then then) {
    std::optional<LineKept> kept;
    {
      const std::lock_guard<std::mutex> guard(m_lock);
      kept = m_kept;
      if (!kept) m_then = std::move(then);
    }
    if (kept && then) then(*kept);
  }

 private:
  std::mutex m_lock;
  std::optional<LineKept> m_kept;  // guarded by m_lock
  Then m_then;                     // guarded by m_lock
};
