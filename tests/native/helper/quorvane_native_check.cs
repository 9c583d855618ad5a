// Drives the helper script's native class against fake_user32 and prints what it returns.
using System;
using QuorvaneNativeV3;

public static class QuorvaneNativeCheck
{
    public static int Main()
    {
        IntPtr site = new IntPtr(77);
        QuorvaneNative.Key(site, 0x35, true);
        QuorvaneNative.Key(site, 0x08, false);
        QuorvaneNative.Char(site, '#');
        Console.WriteLine("first " + QuorvaneNative.FirstChild(new IntPtr(5), "InputSiteWindowClass"));
        Console.WriteLine("none " + QuorvaneNative.FirstChild(new IntPtr(5), "inputsitewindowclass"));
        return 0;
    }
}
