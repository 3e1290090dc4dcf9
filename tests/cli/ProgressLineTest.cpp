/*
 * Checks the command-line progress text. Clock prints whole seconds as m:ss below an hour and as
 * h:mm:ss from an hour on. ProgressLine prints done/total and the elapsed time, and adds an
 * estimate only once some input of the run itself has finished. The estimate is the average time
 * per finished run input times the run inputs still left.
 */
#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tintavo::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, ClockShowsMinutesThenHoursInWholeSeconds) {
    EXPECT_EQ(Clock(0s), "0:00");
    EXPECT_EQ(Clock(999ms), "0:00");
    EXPECT_EQ(Clock(61s), "1:01");
    EXPECT_EQ(Clock(3599s), "59:59");
    EXPECT_EQ(Clock(3600s), "1:00:00");
    EXPECT_EQ(Clock(3661s), "1:01:01");
    EXPECT_EQ(Clock(100h + 5s), "100:00:05");
}

TEST(ProgressLine, EstimatesTheTimeLeftOnceSomeWorkIsDone) {
    EXPECT_EQ(ProgressLine(0, 3, 3, 0s), "[0/3] 0:00 elapsed");
    EXPECT_EQ(ProgressLine(1, 3, 3, 10s), "[1/3] 0:10 elapsed, about 0:20 left");
    EXPECT_EQ(ProgressLine(3, 3, 3, 90s), "[3/3] 1:30 elapsed, about 0:00 left");
    EXPECT_EQ(ProgressLine(1, 1, 1, 2h), "[1/1] 2:00:00 elapsed, about 0:00 left");
}

TEST(ProgressLine, InputsThatFailedBeforeTheRunCountAsFinishedButNotInTheEstimate) {
    // Of four inputs two failed before the run; they are finished, but took no time.
    EXPECT_EQ(ProgressLine(2, 4, 2, 5s), "[2/4] 0:05 elapsed");
    // Run inputs finished: 3 - (4 - 2) = 1, in 10s. One is left, so about 0:10 remains.
    EXPECT_EQ(ProgressLine(3, 4, 2, 10s), "[3/4] 0:10 elapsed, about 0:10 left");
    // Nothing to run at all.
    EXPECT_EQ(ProgressLine(2, 2, 0, 0s), "[2/2] 0:00 elapsed");
}

} // namespace
} // namespace tintavo::cli
