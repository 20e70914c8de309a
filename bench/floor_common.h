/* What both floor programs do the same way, as the least a program can: the game's window size,
 * caption and tick, where the character stands, the start frame read from a 24-bit BMP straight
 * into 32-bit pixels, and the tick's next deadline. Header-only C, so that each floor stays one
 * file to compile. A file that includes it defines kFloorName first. */
#ifndef ZV_BENCH_FLOOR_COMMON_H
#define ZV_BENCH_FLOOR_COMMON_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kWidth = 493, kHeight = 390, kIntervalMs = 90 };
enum { kRectX = 60, kRectY = 220, kRectSize = 40 }; /* where the character stands */
static const char kCaption[] = "Zozu Velko! v0.1";
/* A row of the 24-bit BMP, padded to 4 bytes. */
enum { kStride = (kWidth * 3 + 3) / 4 * 4 };

static int fail(const char* what) {
  fprintf(stderr, "%s: %s\n", kFloorName, what);
  return 1;
}

static uint32_t readLe(const unsigned char* b, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

static int64_t nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* The tick after the one due at *deadline: 90 ms on, or 90 ms from now where more than a tick
 * was missed, so that a stall is not made up with a burst. */
static void nextTick(int64_t* deadline, int64_t now) {
  *deadline = now - *deadline > kIntervalMs ? now + kIntervalMs : *deadline + kIntervalMs;
}

/* A start BMP opened, its header checked: its rows follow at offset, bottom-up where height is
 * positive. NULL with the reason where it is no 493 x 390 24-bit BMP. */
typedef struct StartBmp {
  FILE* file;
  uint32_t offset;
  int32_t height;
} StartBmp;

static const char* openStartBmp(const char* path, StartBmp* bmp) {
  bmp->file = fopen(path, "rb");
  if (bmp->file == NULL) return "cannot open the BMP file";
  unsigned char head[54];
  if (fread(head, 1, sizeof head, bmp->file) != sizeof head || head[0] != 'B' || head[1] != 'M')
    return "not a BMP file";
  bmp->offset = readLe(head + 10, 4);
  bmp->height = (int32_t)readLe(head + 22, 4);
  if ((int32_t)readLe(head + 18, 4) != kWidth || abs(bmp->height) != kHeight ||
      readLe(head + 28, 2) != 24)
    return "the BMP must be 493 x 390, 24 bits per pixel";
  return NULL;
}

/* The BMP's rows into pixels (pitch bytes a row), each colour at its shift, a row at a time: the
 * file is never held whole. Closes the file. NULL, or why not. */
static const char* readStartFrame(StartBmp* bmp, unsigned char* pixels, size_t pitch, int rs,
                                  int gs, int bs) {
  const char* failure = NULL;
  if (fseek(bmp->file, (long)bmp->offset, SEEK_SET) != 0) failure = "the BMP is truncated";
  for (int row = 0; failure == NULL && row < kHeight; ++row) {
    unsigned char src[kStride];
    if (fread(src, 1, sizeof src, bmp->file) != sizeof src) {
      failure = "the BMP is truncated";
      break;
    }
    const int y = bmp->height > 0 ? kHeight - 1 - row : row;
    uint32_t* dst = (uint32_t*)(pixels + (size_t)y * pitch);
    for (int x = 0; x < kWidth; ++x)
      dst[x] = (uint32_t)src[3 * x + 2] << rs | (uint32_t)src[3 * x + 1] << gs |
               (uint32_t)src[3 * x] << bs;
  }
  fclose(bmp->file);
  return failure;
}

#endif
