// Carried by the setup program in place of the main program while that is not part of the
// build, so that installation can be built and tested on its own.
int main() {
    return 0;
}
