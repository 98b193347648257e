// The dog behaviour "dog_stop": stands and waits.
main()
{
    self endon("killanimscript");
    self setanimstate("stop_idle");
    for (;;)
        wait 0.05;
}
