#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::makeOutputUnbuffered();
  App app(argc > 1 ? argv[1] : "osprey.ini");
  app.newGame();
  return app.run();
}
