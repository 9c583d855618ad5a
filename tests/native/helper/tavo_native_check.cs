// Drives the helper script's native class against fake_user32 and prints what it returns.
using System;
using QuorvaneNativeV3;

public static class TavoNativeCheck
{
    public static int Main()
    {
        IntPtr site = new IntPtr(77);
        TavoNative.Key(site, 0x35, true);
        TavoNative.Key(site, 0x08, false);
        TavoNative.Char(site, '#');
        Console.WriteLine("first " + TavoNative.FirstChild(new IntPtr(5), "InputSiteWindowClass"));
        Console.WriteLine("none " + TavoNative.FirstChild(new IntPtr(5), "inputsitewindowclass"));
        return 0;
    }
}
