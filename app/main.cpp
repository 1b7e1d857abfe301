/*
 * Makes output unbuffered, then returns commandLine's result as exit status.
 */
#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::makeOutputUnbuffered();
  return commandLine(argc, argv);
}
