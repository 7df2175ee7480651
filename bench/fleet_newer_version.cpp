// The version stamp of the build bench/fleet publishes to the fleet: later
// than any stamp a build of this tree carries.
extern const char APP_VERSION[] = "2099-01-01 00:00:00";
