// SPDX-License-Identifier: MIT
#pragma once
// A rectangle in client pixels: left and top inside, right and bottom just outside.

namespace Grid_2_3 {

struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Intersects(const GridRect& other) const {
        return !IsEmpty() && !other.IsEmpty() && left < other.right && other.left < right &&
               top < other.bottom && other.top < bottom;
    }
    static GridRect FromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
    bool operator==(const GridRect&) const = default;
};

} // namespace Grid_2_3
