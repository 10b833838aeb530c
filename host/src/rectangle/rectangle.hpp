/*
 * A plain integer rectangle that stores its values as given, negative sizes included.
 */
#ifndef KALEON_HOST_RECTANGLE_HPP
#define KALEON_HOST_RECTANGLE_HPP

namespace KN {

class Rectangle {
public:
    Rectangle(int x, int y, int width, int height) : x(x), y(y), width(width), height(height) {}
    int x, y, width, height;
};

} // namespace KN

#endif
