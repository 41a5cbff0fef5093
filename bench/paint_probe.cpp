// Starts a program on the current X display and measures, from just before the start, when its
// first top-level window is mapped and when that window shows a known picture.
//
//   paint_probe --record <picture.ppm> [--record-after-s 60] [--timeout-s 180] -- program args...
//       waits the given time (long enough for any start on a loaded machine: a screen can stay
//       blank for seconds before the first one appears), then until the window has been still
//       for two seconds, and writes what it shows;
//   paint_probe --reference <picture.ppm> [--timeout-s 120] -- program args...
//       samples the window until it shows the recorded picture.
//
// Prints one line, {"mapped_ms": …, "painted_ms": …}, then ends the program's process group.
// "Shows the picture": the frame is the recorded one by the standard the recording uses for "still"
// (it differs in fewer than 0.05 % of the pixels, so a blinking caret does not hold the figure
// back), and of the pixels where the first frame after mapping differed from the picture, at
// least 98 % now match it. The first alone is what makes a page's content count: a window that
// shows its background but not yet the few pixels of a one-line page matches 98 % of a first
// frame that was wholly different.
// Meant for a bare X server (Xvfb, no window manager): the window is a child of the root window.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannelTolerance = 24;    // per colour channel: anti-aliasing and dithering differences
constexpr double kPaintedShare = 0.98;   // of the pixels that had to change
constexpr double kStillShare = 0.0005;   // a frame that differs in fewer pixels counts as unchanged
constexpr auto kStillFor = std::chrono::milliseconds(2000);
constexpr auto kSampleEvery = std::chrono::milliseconds(20);
constexpr auto kRecordSampleEvery = std::chrono::milliseconds(100);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

bool x_error_seen = false;
int on_x_error(Display*, XErrorEvent*) {
  x_error_seen = true;  // the window went away between two samples: the caller sees an empty grab
  return 0;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the window's pixels through shared memory (MIT-SHM): no copy through the X socket, so
// the sampling takes little from the X server the measured program draws through.
class Grabber {
 public:
  explicit Grabber(Display* display) : display_(display) {}
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;
  ~Grabber() { release(); }

  std::optional<Picture> grab(Window window) {
    XWindowAttributes attributes{};
    x_error_seen = false;
    if (!XGetWindowAttributes(display_, window, &attributes) || x_error_seen) return std::nullopt;
    if (image_ == nullptr || image_->width != attributes.width || image_->height != attributes.height) {
      release();
      if (!allocate(attributes)) return std::nullopt;
    }
    if (!XShmGetImage(display_, window, image_, 0, 0, AllPlanes) || (XSync(display_, False), x_error_seen))
      return std::nullopt;
    Picture picture{image_->width, image_->height, {}};
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    uint8_t* out = picture.rgb.data();
    const int red = __builtin_ctzl(image_->red_mask), green = __builtin_ctzl(image_->green_mask),
              blue = __builtin_ctzl(image_->blue_mask);
    for (int y = 0; y < picture.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image_->data + static_cast<size_t>(y) * image_->bytes_per_line);
      for (int x = 0; x < picture.width; ++x) {
        const uint32_t pixel = row[x];
        *out++ = static_cast<uint8_t>(pixel >> red);
        *out++ = static_cast<uint8_t>(pixel >> green);
        *out++ = static_cast<uint8_t>(pixel >> blue);
      }
    }
    return picture;
  }

 private:
  bool allocate(const XWindowAttributes& attributes) {
    image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                             &segment_, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height));
    if (image_ == nullptr) return false;
    if (image_->bits_per_pixel != 32) {  // Xvfb at depth 24 stores 32 bits a pixel
      release();
      return false;
    }
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides have detached
    attached_ = XShmAttach(display_, &segment_) != 0;
    XSync(display_, False);
    return attached_;
  }

  void release() {
    if (image_ == nullptr) return;
    if (attached_) XShmDetach(display_, &segment_);
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    segment_ = {};
    attached_ = false;
  }

  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
};

bool same_pixel(const uint8_t* a, const uint8_t* b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int{a[c]} - int{b[c]}) > kChannelTolerance) return false;
  }
  return true;
}

size_t differing_pixels(const Picture& a, const Picture& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) count += same_pixel(&a.rgb[i], &b.rgb[i]) ? 0 : 1;
  return count;
}

bool write_ppm(const std::string& path, const Picture& picture) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  return static_cast<bool>(out);
}

std::optional<Picture> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Picture picture;
  int depth = 0;
  if (!(in >> magic >> picture.width >> picture.height >> depth) || magic != "P6" || depth != 255) return std::nullopt;
  in.get();
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  if (!in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size())))
    return std::nullopt;
  return picture;
}

pid_t start_program(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[0], argv);
    std::perror("paint_probe: exec");
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

void stop_program(pid_t pid) {
  kill(-pid, SIGTERM);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // helpers of the program that outlived it
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The first top-level window of at least 200 x 200 that is mapped on the root window.
std::optional<Window> wait_for_mapped_window(Display* display, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      XWindowAttributes attributes{};
      x_error_seen = false;
      if (XGetWindowAttributes(display, event.xmap.window, &attributes) && !x_error_seen &&
          attributes.width >= 200 && attributes.height >= 200)
        return event.xmap.window;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  return std::nullopt;
}

int usage() {
  std::fprintf(stderr,
               "usage: paint_probe (--record|--reference) <picture.ppm> [--record-after-s N] [--timeout-s N] -- "
               "program args...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string picture_path;
  bool record = false;
  int timeout_s = 180;
  int record_after_s = 60;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if ((arg == "--record" || arg == "--reference") && i + 1 < argc) {
      record = arg == "--record";
      picture_path = argv[++i];
    } else if (arg == "--record-after-s" && i + 1 < argc) {
      record_after_s = std::atoi(argv[++i]);
    } else if (arg == "--timeout-s" && i + 1 < argc) {
      timeout_s = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (picture_path.empty() || i >= argc) return usage();

  std::optional<Picture> reference;
  if (!record) {
    reference = read_ppm(picture_path);
    if (!reference) {
      std::fprintf(stderr, "paint_probe: cannot read the picture %s\n", picture_path.c_str());
      return 1;
    }
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "paint_probe: no X display\n");
    return 1;
  }
  XSetErrorHandler(on_x_error);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(timeout_s);
  const pid_t pid = start_program(argv + i);
  if (pid < 0) {
    std::perror("paint_probe: fork");
    return 1;
  }

  int status = 1;
  const std::optional<Window> window = wait_for_mapped_window(display, deadline);
  if (!window) {
    std::fprintf(stderr, "paint_probe: no window was mapped within %d s\n", timeout_s);
  } else {
    const double mapped_ms = ms_since(start);
    Grabber grabber(display);
    std::optional<Picture> first;   // the first frame of the reference's size
    std::vector<size_t> to_change;  // pixels where it differs from the reference
    std::optional<Picture> previous;
    Clock::time_point still_since = Clock::now();
    while (Clock::now() < deadline) {
      const auto sampled_at = Clock::now();
      const std::optional<Picture> now = grabber.grab(*window);
      if (now && record) {
        if (!previous || previous->width != now->width || previous->height != now->height ||
            differing_pixels(*previous, *now) > kStillShare * now->width * now->height) {
          still_since = sampled_at;
          previous = now;
        } else if (sampled_at - still_since >= kStillFor && sampled_at - start >= std::chrono::seconds(record_after_s)) {
          status = write_ppm(picture_path, *now) ? 0 : 1;
          std::printf("{\"mapped_ms\": %.1f, \"still_ms\": %.1f}\n", mapped_ms,
                      std::chrono::duration<double, std::milli>(still_since - start).count());
          break;
        }
      } else if (now && now->width == reference->width && now->height == reference->height) {
        if (!first) {
          first = now;
          for (size_t p = 0; p < now->rgb.size(); p += 3) {
            if (!same_pixel(&now->rgb[p], &reference->rgb[p])) to_change.push_back(p);
          }
        }
        size_t matching = 0;
        for (const size_t p : to_change) matching += same_pixel(&now->rgb[p], &reference->rgb[p]) ? 1 : 0;
        const bool same_frame = differing_pixels(*now, *reference) < kStillShare * now->width * now->height;
        if (same_frame && matching >= kPaintedShare * static_cast<double>(to_change.size())) {
          std::printf("{\"mapped_ms\": %.1f, \"painted_ms\": %.1f}\n", mapped_ms,
                      std::chrono::duration<double, std::milli>(sampled_at - start).count());
          status = 0;
          break;
        }
      }
      std::this_thread::sleep_until(sampled_at + (record ? kRecordSampleEvery : kSampleEvery));
    }
    if (status != 0 && Clock::now() >= deadline)
      std::fprintf(stderr, "paint_probe: the window did not show the picture within %d s\n", timeout_s);
  }
  std::fflush(stdout);
  stop_program(pid);
  XCloseDisplay(display);
  return status;
}
