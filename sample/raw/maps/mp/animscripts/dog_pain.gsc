// The dog behaviour "dog_pain": a short flinch.
main()
{
    self endon("killanimscript");
    wait 0.2;
}
