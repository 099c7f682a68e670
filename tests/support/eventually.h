// Small waits and counts shared by the black-box tests of linked nodes.
#pragma once

#include <functional>
#include <string>
#include <thread>  // brings std::chrono durations; <chrono> itself cannot be built for GB2312

// Asks until the test holds or the time is up (every 50 ms); its last answer.
inline bool Eventually(const std::function<bool()>& test, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return test();
}

// How often the part stands in the text (overlapping too).
inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}
