// The Chromium back end's paint path before upload: a screencast frame
// (base64 PNG or JPEG) decoded to BGRA, and the dirty rectangles against
// the previous frame, at 800x600 and 1920x1080.
//
// The frames are page-like: a white page with lines of dark "text", a
// coloured header bar and a photo-like area of smooth colour with noise.
// The encoded sizes are shown as counters. Run:
//   build/bench/chromium_frame_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/chromium/frame_decoder.h"
#include "backend/chromium/frame_diff.h"
#include "cef_parser.h"
#include "engine/image_codec.h"

namespace {

using cef_internal::BgraFrame;
using Bytes = std::vector<uint8_t>;

struct Rgb {
  int width, height;
  Bytes pixels;  // RGB
};

Rgb MakePage(int width, int height) {
  Rgb page{width, height, Bytes(size_t(width) * height * 3, 255)};
  uint32_t seed = 7;
  auto rnd = [&seed]() {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &page.pixels[(size_t(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  // Header bar.
  for (int y = 0; y < height / 12; ++y)
    for (int x = 0; x < width; ++x)
      put(x, y, 30, 60, 140);
  // Photo: the right third of the middle, smooth colour plus noise.
  for (int y = height / 6; y < height / 2; ++y)
    for (int x = width * 2 / 3; x < width - 20; ++x)
      put(x, y, uint8_t(x / 4 + rnd() % 16), uint8_t(y / 3 + rnd() % 16),
          uint8_t((x + y) / 8 + rnd() % 16));
  // Text: lines of glyph-sized dark blobs with gaps between "words".
  for (int line = height / 6; line + 14 < height; line += 22) {
    int right = line < height / 2 ? width * 2 / 3 - 20 : width - 20;
    for (int x = 20; x + 8 < right;) {
      int glyph = 5 + rnd() % 4;
      for (int gy = 2; gy < 14; ++gy)
        for (int gx = 0; gx < glyph; ++gx)
          if (rnd() % 3)
            put(x + gx, line + gy, 20, 20, 20);
      x += glyph + 2 + (rnd() % 7 == 0 ? 8 : 0);
    }
  }
  return page;
}

// Encoded with the engine's own codec (libpng, libjpeg).
cef_internal::RgbaPixels ToRgba(const Rgb& page) {
  cef_internal::RgbaPixels rgba;
  rgba.width = page.width;
  rgba.height = page.height;
  rgba.data.reserve(size_t(page.width) * page.height * 4);
  for (size_t i = 0; i < page.pixels.size(); i += 3) {
    rgba.data.insert(rgba.data.end(), page.pixels.begin() + i,
                     page.pixels.begin() + i + 3);
    rgba.data.push_back(255);
  }
  return rgba;
}

Bytes EncodePng(const Rgb& page) {
  Bytes out;
  cef_internal::EncodePng(ToRgba(page), false, &out);
  return out;
}

Bytes EncodeJpeg(const Rgb& page, int quality) {
  Bytes out;
  cef_internal::EncodeJpeg(ToRgba(page), quality, &out);
  return out;
}

std::string Base64(const Bytes& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = data[i] << 16;
    if (i + 1 < data.size())
      v |= data[i + 1] << 8;
    if (i + 2 < data.size())
      v |= data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// state.range(0): width; the height follows (800 -> 600, 1920 -> 1080).
int HeightFor(int width) {
  return width == 800 ? 600 : 1080;
}

Bytes Encoded(benchmark::State& state, bool jpeg, int quality = 80) {
  Rgb page = MakePage(int(state.range(0)), HeightFor(int(state.range(0))));
  Bytes data = jpeg ? EncodeJpeg(page, quality) : EncodePng(page);
  state.counters["encoded_KiB"] = double(data.size()) / 1024;
  return data;
}

void Decode(benchmark::State& state, const Bytes& data) {
  BgraFrame frame;
  std::string error;
  for (auto _ : state) {
    if (!cef_internal::DecodeImage(data.data(), data.size(), &frame, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodePng(benchmark::State& state) {
  Decode(state, Encoded(state, false));
}
BENCHMARK(BM_DecodePng)->Arg(800)->Arg(1920)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state) {
  Decode(state, Encoded(state, true, int(state.range(1))));
}
BENCHMARK(BM_DecodeJpeg)
    ->Args({800, 80})
    ->Args({1920, 80})
    ->Args({1920, 90})
    ->Args({1920, 95})
    ->Unit(benchmark::kMillisecond);

// The whole arrival of a frame: base64 text to BGRA.
void BM_ScreencastFrame(benchmark::State& state) {
  std::string text = Base64(Encoded(state, state.range(1) != 0));
  Bytes scratch;
  BgraFrame frame;
  std::string error;
  for (auto _ : state) {
    if (!cef_internal::DecodeScreencastFrame(text, &scratch, &frame, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(BM_ScreencastFrame)
    ->ArgNames({"width", "jpeg"})
    ->Args({800, 0})
    ->Args({800, 1})
    ->Args({1920, 0})
    ->Args({1920, 1})
    ->Unit(benchmark::kMillisecond);

// Base64 alone: ours into a byte vector, and the engine's public decoder
// (which takes UTF-16, so the text is converted first, as a caller must).
void BM_Base64(benchmark::State& state) {
  std::string text = Base64(Encoded(state, false));
  Bytes out;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      cef_internal::DecodeBase64(text, &out);
      benchmark::DoNotOptimize(out.data());
    } else {
      CefRefPtr<CefBinaryValue> value = CefBase64Decode(CefString(text));
      benchmark::DoNotOptimize(value.get());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_Base64)
    ->ArgNames({"width", "engine"})
    ->Args({1920, 0})
    ->Args({1920, 1})
    ->Unit(benchmark::kMicrosecond);

BgraFrame Decoded(int width) {
  Bytes png = EncodePng(MakePage(width, HeightFor(width)));
  BgraFrame frame;
  std::string error;
  cef_internal::DecodeImage(png.data(), png.size(), &frame, &error);
  return frame;
}

void Paint(BgraFrame* f, int x0, int y0, int w, int h, uint32_t colour) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      std::memcpy(&f->pixels[(size_t(y) * f->width + x) * 4], &colour, 4);
}

// state.range(1): 0 no change, 1 a caret, 2 a line of text and a clock,
// 3 everything (a scroll by one line).
void BM_DirtyRects(benchmark::State& state) {
  const int width = int(state.range(0));
  BgraFrame previous = Decoded(width);
  BgraFrame current = previous;
  switch (state.range(1)) {
    case 1:
      Paint(&current, 300, 200, 1, 16, 0xFF000000);
      break;
    case 2:
      Paint(&current, 20, 300, width / 2, 14, 0xFF202020);
      Paint(&current, width - 120, 10, 100, 20, 0xFFFFFFFF);
      break;
    case 3: {
      const size_t shift = current.stride() * 22;
      std::memmove(current.pixels.data(), current.pixels.data() + shift,
                   current.pixels.size() - shift);
      break;
    }
  }
  size_t rects = 0;
  for (auto _ : state) {
    std::vector<CefRect> r = cef_internal::ComputeDirtyRects(previous, current);
    rects = r.size();
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["rects"] = double(rects);
}
BENCHMARK(BM_DirtyRects)
    ->ArgNames({"width", "change"})
    ->ArgsProduct({{800, 1920}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
