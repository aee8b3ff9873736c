/*
 * Two linked choices are checked by table: whether animations are forced on or off, and whether
 * cairo replaces GTK's own renderer. The first suite tests choose_animations alone; the second
 * feeds its result into choose_gsk_renderer, so a changed animation rule can fail renderer cases
 * too. Variable values are passed as arguments, so no case sets the process environment.
 */
#include "display_choices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orbel {
namespace {

struct AnimationCase {
  const char* name;
  const char* variable;  // ORBEL_ANIMATIONS, null when unset
  bool software;
  // Three states: true and false override the desktop's setting, while nullopt leaves it in
  // charge.
  std::optional<bool> forced;
  // Expected for unrecognised text such as "yes" or "onn"; null and "" both count as unset and
  // leave it false.
  bool unknown;
};

class AnimationChoiceTest : public testing::TestWithParam<AnimationCase> {};

TEST_P(AnimationChoiceTest, FollowsOverrideThenRendererThenDesktop) {
  const AnimationCase& c = GetParam();
  const AnimationChoice choice = choose_animations(c.variable, c.software);
  EXPECT_EQ(choice.forced, c.forced);
  EXPECT_EQ(choice.unknown_override, c.unknown);
}

// An unrecognised value is flagged, then treated as unset: "1" with software rendering still gives
// false. Each name becomes part of a test's name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationChoiceTest,
    testing::Values(AnimationCase{"GpuUnsetFollowsDesktop", nullptr, false, std::nullopt, false},
                    AnimationCase{"GpuEmptyFollowsDesktop", "", false, std::nullopt, false},
                    AnimationCase{"SoftwareUnsetTurnsOff", nullptr, true, false, false},
                    AnimationCase{"OnWinsOverSoftware", "on", true, true, false},
                    AnimationCase{"OnWinsOverDesktop", "on", false, true, false},
                    AnimationCase{"OffWinsOverDesktop", "off", false, false, false},
                    AnimationCase{"CaseDoesNotMatter", "OFF", false, false, false},
                    AnimationCase{"UnknownOnGpuIsIgnored", "yes", false, std::nullopt, true},
                    AnimationCase{"UnknownOnSoftwareStillOff", "1", true, false, true},
                    AnimationCase{"NoPartialWords", "onn", false, std::nullopt, true}),
    [](const testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.name); });

struct RendererCase {
  const char* name;
  const char* gsk_renderer;  // GSK_RENDERER, null when unset
  bool software;
  const char* animations;  // ORBEL_ANIMATIONS
  std::optional<std::string> chosen;
};

class GskRendererTest : public testing::TestWithParam<RendererCase> {};

TEST_P(GskRendererTest, CairoOnlyForAStillSoftwareDisplayAndNeverOverTheUser) {
  const RendererCase& c = GetParam();
  // Both calls must get the same software flag. With it true, a null animations value yields
  // forced false and so "cairo", but "on" yields true and so nullopt.
  EXPECT_EQ(choose_gsk_renderer(c.gsk_renderer, c.software, choose_animations(c.animations, c.software)), c.chosen);
}

// Stillness alone is not enough: "off" gives cairo with software rendering but nullopt on a GPU.
INSTANTIATE_TEST_SUITE_P(
    Cases, GskRendererTest,
    testing::Values(RendererCase{"SoftwareStillIsCairo", nullptr, true, nullptr, "cairo"},
                    RendererCase{"SoftwareEmptyVariableIsCairo", "", true, nullptr, "cairo"},
                    RendererCase{"SoftwareOffIsCairo", nullptr, true, "off", "cairo"},
                    RendererCase{"SoftwareAnimatedKeepsGtks", nullptr, true, "on", std::nullopt},
                    RendererCase{"UserChoiceWins", "ngl", true, nullptr, std::nullopt},
                    RendererCase{"GpuKeepsGtks", nullptr, false, nullptr, std::nullopt},
                    RendererCase{"GpuOffKeepsGtks", nullptr, false, "off", std::nullopt}),
    [](const testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbel
