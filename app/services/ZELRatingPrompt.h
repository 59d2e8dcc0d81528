#pragma once
// The rating prompt's events, recorded in the service log; it never prompts by itself.
#include "app/services/ZELServiceLog.h"

class ZELRatingPrompt {
public:
    static void appLaunched(bool canPromptForRating) {
        ZELServiceLog::shared().record(std::string("rating launched ") + (canPromptForRating ? "1" : "0"));
    }
    static void userDidSignificantEvent(bool canPromptForRating) {
        ZELServiceLog::shared().record(std::string("rating significant event ") + (canPromptForRating ? "1" : "0"));
    }
    static void appEnteredForeground(bool canPromptForRating) {
        ZELServiceLog::shared().record(std::string("rating foreground ") + (canPromptForRating ? "1" : "0"));
    }
};
