#pragma once
// A point or direction in 3D: three 32-bit floats. Plain data (twelve bytes, no
// padding) so records holding vectors can be stored field by field.

#include <cmath>

struct Matrix43;

struct Vector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    friend Vector operator+(Vector a, const Vector& b) { return a += b; }
    friend Vector operator-(Vector a, const Vector& b) { return a -= b; }
    friend Vector operator*(Vector a, float s) { return a *= s; }
    friend Vector operator*(float s, Vector a) { return a *= s; }
    friend Vector operator/(Vector a, float s) { return a /= s; }
    Vector operator-() const { return {-x, -y, -z}; }
    friend bool operator==(const Vector&, const Vector&) = default;

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }
    bool finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    // Divides by the length; a zero vector gives non-finite components.
    Vector& normalize() { return *this /= length(); }
    Vector normalized() const { return Vector(*this).normalize(); }

    // Multiplies the three components by s in place.
    void scale(float s) { *this *= s; }
    // Places the point: p := p × R + t (row vectors).
    void transform(const Matrix43& m);
    // Turns the direction: v := v × R, no translation.
    void rotate(const Matrix43& m);

    // a × (1 − t) + b × t, per component.
    static Vector lerp(const Vector& a, const Vector& b, float t)
    {
        return {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t};
    }
};

static_assert(sizeof(Vector) == 12);

inline float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Degrees times this are radians.
constexpr float DegreesToRadians = 0.017453292f;

// The vector without its height (y): its part in the ground plane.
inline Vector horizontal(const Vector& v)
{
    return {v.x, 0.0f, v.z};
}
