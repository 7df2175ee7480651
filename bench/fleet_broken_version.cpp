// The version stamp of the build that dies at start, which the soak of
// bench/fleet publishes after the good one.
extern const char APP_VERSION[] = "2099-02-01 00:00:00";
