// The version stamp of the "newer build" the end-to-end update test
// publishes: one second after the default stamp of this source tree.
extern const char APP_VERSION[] = "2020-02-06 12:03:04";
