// The dog behaviour "dog_death": the body lies still for a second, then the
// code turns it into a corpse.
main()
{
    self endon("killanimscript");
    wait 1;
}
