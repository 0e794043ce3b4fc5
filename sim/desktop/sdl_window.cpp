/*
 * Shows the console's picture scaled up in an SDL window, with a strip under it that is drawn
 * pixel by pixel in memory: the status lines in white, then the key map in grey, wrapped to the
 * window's width. open() builds every SDL resource in a local Sdl object and moves it into sdl_
 * only on success, so each other method does nothing, or returns false, until open() has worked.
 * Key events are matched by scancode against the key map in poll(), and push_key() feeds that same
 * path. save_png() reads back the frame that draw() rendered.
 */
#include "sim/desktop/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "panel/overlay_font.h"
#include "platform/records.h"
#include "sim/display/png_writer.h"

namespace desktop {

using sim::KeyBinding;

namespace {

// Only this many columns of the BUFFER_WIDTH-wide frame buffer are shown.
constexpr int WIDTH = sim::Display::VISIBLE_WIDTH;
constexpr int HEIGHT = sim::Display::HEIGHT;

// Pixel words of the strip, laid out as the frame buffer's: red in the low byte.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }
// These colours use the layout of rgb() above, red in the low byte, which the XBGR8888 textures
// read as packed words.
constexpr uint32_t STRIP_BACKGROUND = rgb(24, 24, 30);
constexpr uint32_t STATUS_COLOUR = rgb(255, 255, 255);
constexpr uint32_t HELP_COLOUR = rgb(150, 160, 175);

// Built from the key map, so the title follows the table; keys_for(BUTTON_NOTE) gives the name of
// the key bound to Note.
std::string title() {
  return "vornax-sim: " + sim::keys_for(BUTTON_NOTE) + " is Note; " + sim::hot_keys_line() +
         "; X game exits; Esc quits";
}

// Checked before SDL is started so the message can name the variables; a variable set to an empty
// string counts as unset.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// Splits `text` at its double blanks into lines of at most `columns`.
std::vector<std::string> wrap(const std::string& text, size_t columns) {
  // Starts with one empty line so lines.back() always exists; empty text gives one empty line.
  std::vector<std::string> lines(1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("  ", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    std::string& line = lines.back();
    // A pair that does not fit starts a new line; a pair longer than `columns` still goes on a
    // line of its own, unbroken, and text() then stops at the window's edge.
    if (!line.empty() && line.size() + 2 + word.size() > columns) {
      lines.push_back(word);
    } else {
      line += (line.empty() ? "" : "  ") + word;
    }
    // Skips the two blanks; after the last pair, start passes the end and the loop stops.
    start = end + 2;
  }
  return lines;
}

}  // namespace

// Owns every SDL handle of one open window together with the strip's pixels, its wrapped key map
// and the scancode of each binding.
struct SdlWindow::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;
  SDL_Texture* strip = nullptr;
  // The picture's integer zoom; the window is WIDTH * scale pixels wide.
  int scale = 1;
  // The strip's text is the module's 8 x 8 font, this many pixels a dot:
  // the status as large as the picture's own text, the key map smaller.
  int status_scale = 1;
  int help_scale = 1;
  int width = 0;  // of the window
  int strip_height = 0;
  std::vector<std::string> help;  // the key map, wrapped to the window
  std::vector<uint32_t> strip_pixels;
  std::vector<std::pair<SDL_Scancode, const KeyBinding*>> keys;

  ~Sdl() {
    if (strip != nullptr) SDL_DestroyTexture(strip);
    if (picture != nullptr) SDL_DestroyTexture(picture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    // Quitting video does not end SDL; SDL_Quit below runs only once no subsystem is left, so live
    // audio that is still open keeps running.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The window goes last: SDL_Quit also closes the D-Bus connection the
    // video subsystem opened, which quitting the subsystem leaves open.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  // An 8-row glyph plus two rows of spacing, at the font's scale: 20 pixels at scale 2.
  static int line_height(int font_scale) { return 10 * font_scale; }
  int margin() const { return 4 * help_scale; }
  // Characters that fit a line between the margins: in a 960-pixel window at help scale 1, (960 -
  // 8) / 8 = 119.
  int columns(int font_scale) const { return (width - 2 * margin()) / (8 * font_scale); }

  // Paints each set dot of a glyph as a font_scale square into strip_pixels, bit 7 of a row being
  // its left column; it stops at the first character whose cell would cross the right edge, and
  // checks no lower edge.
  void text(int x, int y, const std::string& s, uint32_t colour, int font_scale) {
    const int cell = 8 * font_scale;
    for (size_t i = 0; i < s.size() && x + cell <= width; ++i, x += cell) {
      // Masking the byte to 7 bits keeps the index below 128, whatever the character.
      const uint8_t* glyph = overlay_font[static_cast<unsigned char>(s[i]) & 0x7F];
      for (int r = 0; r < GLYPH_ROWS; ++r) {
        for (int k = 0; k < GLYPH_WIDTH; ++k) {
          if ((glyph[r] >> (7 - k) & 1) == 0) continue;
          for (int dy = 0; dy < font_scale; ++dy) {
            // Row y + r * font_scale + dy, column x + k * font_scale, in a strip width pixels
            // wide.
            uint32_t* p = &strip_pixels[static_cast<size_t>(y + r * font_scale + dy) * width + x +
                                        k * font_scale];
            std::fill(p, p + font_scale, colour);
          }
        }
      }
    }
  }

  // Renders without presenting, so show() can present the frame and save_png() can read it first;
  // the strip is sized for two status lines.
  void draw(const std::vector<std::string>& status) {
    std::fill(strip_pixels.begin(), strip_pixels.end(), STRIP_BACKGROUND);
    int y = margin();
    for (const std::string& line : status) {
      text(margin(), y, line, STATUS_COLOUR, status_scale);
      y += line_height(status_scale);
    }
    // Half a help line of space between the status and the key map, as open() allows for in the
    // strip's height.
    y += line_height(help_scale) / 2;
    for (const std::string& line : help) {
      text(margin(), y, line, HELP_COLOUR, help_scale);
      y += line_height(help_scale);
    }
    SDL_UpdateTexture(strip, nullptr, strip_pixels.data(), width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // Takes only the visible columns of the wider picture texture and stretches them by `scale` in
    // both directions.
    const SDL_Rect source{0, 0, WIDTH, HEIGHT};
    const SDL_Rect picture_place{0, 0, width, HEIGHT * scale};
    SDL_RenderCopy(renderer, picture, &source, &picture_place);
    const SDL_Rect strip_place{0, HEIGHT * scale, width, strip_height};
    SDL_RenderCopy(renderer, strip, nullptr, &strip_place);
  }
};

SdlWindow::SdlWindow() = default;
SdlWindow::~SdlWindow() = default;

bool SdlWindow::open(int scale, std::string* problem) {
  if (!has_display()) {
    *problem = "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *problem = std::string("the display cannot be used (") + SDL_GetError() + ")";
    return false;
  }
  auto sdl = std::make_unique<Sdl>();
  sdl->scale = scale;
  sdl->status_scale = scale;
  // The key map is set in half the picture's scale, never below 1: scale 3 gives 1, scale 4 gives
  // 2.
  sdl->help_scale = std::max(1, scale / 2);
  sdl->width = WIDTH * scale;
  // The wrap width comes from the help font's scale, so a larger window fits more pairs on each
  // line.
  sdl->help = wrap("keys: " + sim::key_map_line(), static_cast<size_t>(sdl->columns(sdl->help_scale)));
  // Two status lines, half a line, the key map; a margin above and below.
  sdl->strip_height = 2 * sdl->margin() + Sdl::line_height(sdl->status_scale) * 2 +
                      Sdl::line_height(sdl->help_scale) / 2 +
                      Sdl::line_height(sdl->help_scale) * static_cast<int>(sdl->help.size());
  // With scale 2 and two help lines the strip is 2 * 4 + 20 * 2 + 5 + 10 * 2 = 73 pixels high.
  sdl->strip_pixels.assign(static_cast<size_t>(sdl->width) * sdl->strip_height, 0);

  size_t count = 0;
  const KeyBinding* bindings = sim::key_bindings(&count);
  for (size_t i = 0; i < count; ++i) {
    // Each binding's SDL key name is turned into a scancode once here, so poll() compares numbers
    // only.
    sdl->keys.emplace_back(SDL_GetScancodeFromName(bindings[i].key), &bindings[i]);
  }

  // Set before the textures are made, so scaling keeps sharp pixel edges.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  sdl->window = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, sdl->width,
                                 HEIGHT * scale + sdl->strip_height, 0);
  if (sdl->window != nullptr) {
    // Tries the default renderer first and falls back to the software one.
    sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
    if (sdl->renderer == nullptr) {
      sdl->renderer = SDL_CreateRenderer(sdl->window, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (sdl->renderer != nullptr) {
    // The picture texture is the frame buffer's full width, so take_picture() can upload the
    // buffer with its own pitch.
    sdl->picture =
        SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING,
                          sim::Display::BUFFER_WIDTH, HEIGHT);
    sdl->strip = SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_XBGR8888,
                                   SDL_TEXTUREACCESS_STREAMING, sdl->width, sdl->strip_height);
  }
  // A failure anywhere above leaves picture or strip null, so this one test covers window,
  // renderer and textures.
  if (sdl->picture == nullptr || sdl->strip == nullptr) {
    *problem = std::string("the window cannot be opened (") + SDL_GetError() + ")";
    return false;  // ~Sdl undoes what was done
  }
  // Starts the picture black, so a show() before the first take_picture() shows no leftover
  // texture memory.
  const std::vector<uint32_t> black(sim::Display::BUFFER_PIXELS, 0);
  SDL_UpdateTexture(sdl->picture, nullptr, black.data(), sim::Display::BUFFER_WIDTH * 4);
  sdl_ = std::move(sdl);
  return true;
}

bool SdlWindow::poll(const std::function<void(const KeyBinding&, bool down)>& on_key) {
  // A window that never opened reports itself closed.
  if (!sdl_) return false;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // A held key's repeats are dropped, so each press reaches on_key once.
        if (e.key.repeat != 0) break;
        for (const auto& [scancode, binding] : sdl_->keys) {
          // Every binding whose scancode matches gets the event, as a press for key-down and a
          // release for key-up.
          if (scancode == e.key.keysym.scancode) on_key(*binding, e.type == SDL_KEYDOWN);
        }
        break;
      default:
        break;
    }
  }
  // A close request ends the window only after the rest of this batch of events has been handled.
  return open;
}

void SdlWindow::push_key(const KeyBinding& key, bool down) {
  if (!sdl_) return;
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(sdl_->window);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  // The scancode comes from the key name as in open(), so poll() matches the event to the same
  // binding.
  e.key.keysym.scancode = SDL_GetScancodeFromName(key.key);
  e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
  SDL_PushEvent(&e);
}

void SdlWindow::take_picture(const sim::Display& display) {
  if (!sdl_) return;
  // Uploads the whole buffer, BUFFER_WIDTH words a line; draw() later shows only the visible
  // columns.
  SDL_UpdateTexture(sdl_->picture, nullptr, display.frame_buffer(), sim::Display::BUFFER_WIDTH * 4);
}

void SdlWindow::show(const std::vector<std::string>& status) {
  if (!sdl_) return;
  sdl_->draw(status);
  SDL_RenderPresent(sdl_->renderer);
}

bool SdlWindow::save_png(const std::filesystem::path& path, const std::vector<std::string>& status) {
  if (!sdl_) return false;
  sdl_->draw(status);
  const int height = HEIGHT * sdl_->scale + sdl_->strip_height;
  std::vector<uint8_t> rgb(static_cast<size_t>(sdl_->width) * height * 3);
  // Read before SDL_RenderPresent, while the frame draw() rendered is still in the render target.
  const bool read = SDL_RenderReadPixels(sdl_->renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                         sdl_->width * 3) == 0;
  SDL_RenderPresent(sdl_->renderer);
  // The frame is presented even when the read failed; false when the read or the write failed.
  return read && sim::write_png_rgb(path, sdl_->width, height, rgb);
}

}  // namespace desktop
