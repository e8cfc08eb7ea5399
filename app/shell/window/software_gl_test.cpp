/*
 * Checks that the software device is recognised only by its exact token in an extension list,
 * wherever in the list it stands.
 */
#include "app/shell/window/software_gl.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SoftwareGlTest, OnlyTheSoftwareDeviceTokenCounts) {
    // The near misses add a suffix, add a prefix or drop the last letter, so a plain substring
    // search would wrongly accept the first two.
    const struct {
        const char* extensions;
        bool software;
    } cases[] = {
        {"", false},
        {"EGL_MESA_device_software", true},
        {"EGL_MESA_device_software EGL_EXT_device_drm_render_node", true},
        {"EGL_EXT_device_drm EGL_MESA_device_software", true},
        {"EGL_EXT_device_drm EGL_EXT_device_drm_render_node", false},
        {"EGL_MESA_device_software_extra", false},
        {"XEGL_MESA_device_software", false},
        {"EGL_MESA_device_softwar", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_software_device(c.extensions), c.software) << c.extensions;
    }
}

}  // namespace
}  // namespace vorn
