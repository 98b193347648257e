// The dog behaviour "dog_stop": stands and waits.
main()
{
    self endon("killanimscript");
    for (;;)
        wait 0.05;
}
