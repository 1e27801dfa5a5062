// cdn_seed_final: the conditional frame with this program's table entry (analyses/conditional/frame.cpp).
#include "analyses/conditional/frame.h"

int main(int argc, char** argv) { return verdane::conditional::run_conditional_program("cdn_seed_final", argc, argv); }
