#include "krel/gl/gl_camera.h"

#include <GL/glew.h>
#include <cmath>

namespace krel::gl
{

namespace
{

math::vector3d cross(const math::vector3d& a, const math::vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

} // namespace

void set_camera(double vertical_angle, double aspect, const math::vector3d& eye, const math::vector3d& target,
                const math::vector3d& up, double far_plane)
{
    constexpr double near_plane = 0.001;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const double f = 1.0 / std::tan(vertical_angle * 3.14159265358979323846 / 360.0);
    const double depth = near_plane - far_plane;
    const double projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far_plane + near_plane) / depth, -1,
                                   0, 0, 2 * far_plane * near_plane / depth, 0};
    glMultMatrixd(projection);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const math::vector3d forward = math::normalize(target - eye);
    const math::vector3d side = math::normalize(cross(forward, up));
    const math::vector3d true_up = cross(side, forward);
    const double view[16] = {side.x(),    true_up.x(), -forward.x(), 0, side.y(), true_up.y(), -forward.y(), 0,
                             side.z(),    true_up.z(), -forward.z(), 0, 0,        0,           0,            1};
    glMultMatrixd(view);
    glTranslated(-eye.x(), -eye.y(), -eye.z());
}

} // namespace krel::gl
