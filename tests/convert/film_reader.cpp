/*
 * Decodes a GIF with giflib into whole-screen frames for the tests. One buffer, at first all index
 * 0, is painted frame after frame. Each pixel is translated from the frame's colour table, or the
 * shared one, to an index of the given screen palette, and a copy of the buffer is kept with each
 * frame.
 */
#include "film_reader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>

using kleckso::Rgb;

Film ReadFilm(const std::string& path, const kleckso::Palette& screenPalette) {
    Film film;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        ADD_FAILURE() << path << ": " << GifErrorString(error);
        return film;
    }
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << path << ": " << GifErrorString(gif->Error);
    film.width = gif->SWidth;
    film.height = gif->SHeight;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            film.palette.push_back({c.Red, c.Green, c.Blue});
        }
    }
    std::vector<uint8_t> screen(static_cast<std::size_t>(film.width) * film.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        EXPECT_TRUE(d.Left >= 0 && d.Top >= 0 && d.Left + d.Width <= film.width &&
                    d.Top + d.Height <= film.height)
            << "frame " << i << " lies outside the film";
        Frame frame{d.Left, d.Top, d.Width, d.Height, 0, {}};
        GraphicsControlBlock control{};
        // A frame without a control block keeps these defaults: a delay of 0 and a transparent
        // colour of -1, which no pixel byte equals.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) frame.delay = control.DelayTime;
        // A palette of the frame's own names the film's colours by their values.
        std::vector<uint8_t> toFilm(256, 0);
        const ColorMapObject* colours = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        for (int c = 0; colours != nullptr && c < colours->ColorCount; ++c) {
            const GifColorType rgb = colours->Colors[c];
            // A colour that screenPalette lacks gets the palette's size as its index, 16 for
            // sixteen colours. The check below reports it where a pixel uses it; an unused table
            // entry does no harm.
            const auto found = std::find_if(screenPalette.begin(), screenPalette.end(), [&](Rgb p) {
                return p.r == rgb.Red && p.g == rgb.Green && p.b == rgb.Blue;
            });
            toFilm[c] = static_cast<uint8_t>(found - screenPalette.begin());
        }
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t value = image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                if (value == control.TransparentColor) continue;
                EXPECT_LT(toFilm[value], screenPalette.size()) << "frame " << i;
                screen[static_cast<std::size_t>(d.Top + y) * film.width + d.Left + x] =
                    toFilm[value];
            }
        }
        // Copied, since the next frame paints on the same buffer.
        frame.screen = screen;
        film.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return film;
}
