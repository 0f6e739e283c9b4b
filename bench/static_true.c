/* The cheapest process there is: a static C program that returns 0. The floor that an applet run is
 * measured against. */
int main(void) {
    return 0;
}
