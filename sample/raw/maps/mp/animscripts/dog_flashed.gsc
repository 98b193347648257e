// The dog behaviour "dog_flashed": the dog stands dazed for two seconds.
main()
{
    self endon("killanimscript");
    wait 2;
}
