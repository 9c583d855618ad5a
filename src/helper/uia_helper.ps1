# Quorvane UI Automation helper (Windows PowerShell 5.1)
#
# Line protocol: after start-up the script writes one ready line, then reads one JSON request
# per line on standard input ({"cmd": ...}) and writes exactly one JSON response line per
# request on standard output, in order. Lines holding only white space get no response. Both
# directions are pure ASCII: every other character travels as a \uXXXX escape. The script ends
# when its standard input ends. Nothing else is written to standard output.
#
# Arguments: ProcName  - the process name whose windows are Phone Link's (default
#                        PhoneExperienceHost);
#            TitlePart - a part of a window title that also marks a window as Phone Link's
#                        (may be empty).
#
# Written for Windows PowerShell 5.1: no syntax of later versions, C# 5 in the native class.

param(
    [string]$ProcName = 'PhoneExperienceHost',
    [string]$TitlePart = ''
)

$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
$WarningPreference = 'SilentlyContinue'
$VerbosePreference = 'SilentlyContinue'
$InformationPreference = 'SilentlyContinue'

# A restricted PowerShell (ConstrainedLanguage under AppLocker or Device Guard) compiles no C# and
# lets a script touch only a short list of .NET types, so the start-up below would end the script
# before its ready line and the program could only say that the helper ended. Instead the ready
# line names the mode, which the program shows the user as the reason, and every command but ping
# answers with it. Nothing in this block may use a type outside the restricted mode's list; when
# even reading standard input is refused there, the script ends after the ready line.
$languageMode = [string]$ExecutionContext.SessionState.LanguageMode
if ($languageMode -ne 'FullLanguage') {
    $restricted = 'PowerShell runs in ' + $languageMode + ' mode: UI Automation cannot be used'
    '{"ok":true,"ready":true,"timing":"","ps":"' + [string]$PSVersionTable.PSVersion + '","lang":"' + $languageMode + '"}'
    try {
        while ($true) {
            $line = [Console]::In.ReadLine()
            if ($null -eq $line) { break }
            if ($line.Trim() -eq '') { continue }
            $cmd = ''
            try { $cmd = [string](ConvertFrom-Json -InputObject $line).cmd } catch { }
            if ($cmd -ceq 'ping') {
                '{"ok":true}'
            } else {
                '{"ok":false,"error":"' + $restricted + '"}'
            }
        }
    } catch { }
    exit 0
}

$clock = [System.Diagnostics.Stopwatch]::StartNew()

# ---------------------------------------------------------------------------------------------
# Output

# Every character outside ASCII becomes \u and four hex digits of its UTF-16 unit.
function Esc([string]$text) {
    return [regex]::Replace($text, '[^\x00-\x7F]', {
        param($m)
        return ('\u{0:x4}' -f [int][char]$m.Value)
    })
}

function Send($record) {
    $json = ConvertTo-Json -InputObject $record -Depth 5 -Compress
    [Console]::Out.Write((Esc $json) + "`n")
    [Console]::Out.Flush()
}

# The message that says what went wrong: PowerShell wraps a .NET method's exception (and UI
# Automation its COM failure) in others whose text only repeats the call.
function Get-Reason($failure) {
    while ($null -ne $failure.InnerException) { $failure = $failure.InnerException }
    return [string]$failure.Message
}

# ---------------------------------------------------------------------------------------------
# Native class: what UI Automation cannot do, or cannot do without asking other programs. Its
# namespace and cache file carry a hash of its source: a loaded assembly can neither be unloaded
# nor replaced, so a changed class must never meet an old one under the same names.

$nativeSource = @'
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace QuorvaneNativeSource
{
    public sealed class TopWindow
    {
        public IntPtr Handle;
        public int ProcessId;
        public string Title;
    }

    public static class QuorvaneNative
    {
        public delegate bool EnumWindowsProc(IntPtr window, IntPtr parameter);

        [StructLayout(LayoutKind.Sequential)]
        public struct KeyboardInput
        {
            public ushort VirtualKey;
            public ushort ScanCode;
            public uint Flags;
            public uint Time;
            public IntPtr ExtraInfo;
        }

        // Only there to give the union its size: the mouse record is the largest.
        [StructLayout(LayoutKind.Sequential)]
        public struct MouseInput
        {
            public int X;
            public int Y;
            public uint Data;
            public uint Flags;
            public uint Time;
            public IntPtr ExtraInfo;
        }

        [StructLayout(LayoutKind.Explicit)]
        public struct InputData
        {
            [FieldOffset(0)]
            public KeyboardInput Keyboard;
            [FieldOffset(0)]
            public MouseInput Mouse;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct Input
        {
            public uint Type;
            public InputData Data;
        }

        [DllImport("user32.dll", SetLastError = true)]
        public static extern bool SetProcessDpiAwarenessContext(IntPtr value);

        [DllImport("user32.dll")]
        public static extern bool ShowWindow(IntPtr window, int command);

        [DllImport("user32.dll")]
        public static extern bool IsIconic(IntPtr window);

        [DllImport("user32.dll")]
        public static extern bool SetForegroundWindow(IntPtr window);

        [DllImport("user32.dll")]
        public static extern IntPtr GetForegroundWindow();

        [DllImport("user32.dll")]
        public static extern bool AttachThreadInput(uint attach, uint attachTo, bool doAttach);

        [DllImport("kernel32.dll")]
        public static extern uint GetCurrentThreadId();

        [DllImport("user32.dll", SetLastError = true)]
        public static extern uint SendInput(uint count, Input[] inputs, int size);

        [DllImport("user32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern bool PostMessage(IntPtr window, uint message, IntPtr wParam, IntPtr lParam);

        [DllImport("user32.dll")]
        public static extern bool EnumWindows(EnumWindowsProc callback, IntPtr parameter);

        [DllImport("user32.dll")]
        public static extern bool EnumChildWindows(IntPtr parent, EnumWindowsProc callback, IntPtr parameter);

        [DllImport("user32.dll")]
        public static extern bool IsWindowVisible(IntPtr window);

        [DllImport("user32.dll")]
        public static extern uint GetWindowThreadProcessId(IntPtr window, out uint processId);

        [DllImport("user32.dll", CharSet = CharSet.Unicode)]
        public static extern int GetWindowText(IntPtr window, StringBuilder buffer, int capacity);

        [DllImport("user32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int GetClassName(IntPtr window, StringBuilder buffer, int capacity);

        private const uint WM_KEYDOWN = 0x100;
        private const uint WM_KEYUP = 0x101;
        private const uint WM_CHAR = 0x102;
        private const ushort VK_MENU = 0x12;
        private const uint KEYEVENTF_KEYUP = 0x2;

        // Per-monitor awareness, so that UI Automation's physical pixels are the program's too.
        // "ok", "already" (set before, by a manifest or an earlier call), "unsupported" (before
        // Windows 10 1703) or "error N".
        public static string SetPerMonitorDpiAware()
        {
            try
            {
                if (SetProcessDpiAwarenessContext(new IntPtr(-4)))
                {
                    return "ok";
                }
                int error = Marshal.GetLastWin32Error();
                return error == 5 ? "already" : "error " + error;
            }
            catch (EntryPointNotFoundException)
            {
                return "unsupported";
            }
        }

        // The visible top-level windows, front to back, with their process ids and titles. Only
        // the system's own records are read: GetWindowText sends no message to another process's
        // window, so a program that hangs cannot hold this list up.
        public static TopWindow[] TopWindows()
        {
            List<TopWindow> found = new List<TopWindow>();
            EnumWindowsProc callback = delegate(IntPtr window, IntPtr parameter)
            {
                if (!IsWindowVisible(window))
                {
                    return true;
                }
                uint processId;
                GetWindowThreadProcessId(window, out processId);
                StringBuilder title = new StringBuilder(512);
                GetWindowText(window, title, title.Capacity);
                TopWindow top = new TopWindow();
                top.Handle = window;
                top.ProcessId = (int)processId;
                top.Title = title.ToString();
                found.Add(top);
                return true;
            };
            EnumWindows(callback, IntPtr.Zero);
            GC.KeepAlive(callback);
            return found.ToArray();
        }

        // The first descendant of parent, in EnumChildWindows order, whose class is exactly cls.
        public static IntPtr FirstChild(IntPtr parent, string cls)
        {
            IntPtr found = IntPtr.Zero;
            EnumWindowsProc callback = delegate(IntPtr window, IntPtr parameter)
            {
                StringBuilder name = new StringBuilder(256);
                int length = GetClassName(window, name, name.Capacity);
                if (length > 0 && string.Equals(name.ToString(), cls, StringComparison.Ordinal))
                {
                    found = window;
                    return false;
                }
                return true;
            };
            EnumChildWindows(parent, callback, IntPtr.Zero);
            GC.KeepAlive(callback);
            return found;
        }

        // A key press without its character: a window that translates posted key-downs makes
        // the character itself, and one that does not would get it twice if both were posted.
        public static void Key(IntPtr site, int vk)
        {
            PostMessage(site, WM_KEYDOWN, new IntPtr(vk), new IntPtr(1));
            PostMessage(site, WM_KEYUP, new IntPtr(vk), KeyUpFlags());
        }

        public static void Char(IntPtr site, char ch)
        {
            PostMessage(site, WM_CHAR, new IntPtr((int)ch), new IntPtr(1));
        }

        // Brings a window to the front from this background process: "direct", "alt" (after a
        // synthetic Alt press, which lets the next SetForegroundWindow through the foreground
        // lock), "attach" (with this thread's input attached to the foreground window's thread)
        // or "refused".
        public static string BringForward(IntPtr window)
        {
            if (GetForegroundWindow() == window || SetForegroundWindow(window))
            {
                return "direct";
            }
            PressAlt();
            if (SetForegroundWindow(window))
            {
                return "alt";
            }
            uint ignored;
            uint front = GetWindowThreadProcessId(GetForegroundWindow(), out ignored);
            uint own = GetCurrentThreadId();
            if (front != 0 && front != own && AttachThreadInput(own, front, true))
            {
                try
                {
                    if (SetForegroundWindow(window))
                    {
                        return "attach";
                    }
                }
                finally
                {
                    AttachThreadInput(own, front, false);
                }
            }
            return "refused";
        }

        private static void PressAlt()
        {
            Input[] inputs = new Input[2];
            inputs[0].Type = 1;
            inputs[0].Data.Keyboard.VirtualKey = VK_MENU;
            inputs[1].Type = 1;
            inputs[1].Data.Keyboard.VirtualKey = VK_MENU;
            inputs[1].Data.Keyboard.Flags = KEYEVENTF_KEYUP;
            SendInput(2, inputs, Marshal.SizeOf(typeof(Input)));
        }

        // Repeat count 1, previous key state down, transition state up.
        private static IntPtr KeyUpFlags()
        {
            if (IntPtr.Size == 8)
            {
                return new IntPtr(0xC0000001L);
            }
            return new IntPtr(unchecked((int)0xC0000001));
        }
    }
}
'@

# ---------------------------------------------------------------------------------------------
# Start-up. Whatever fails here (an assembly that does not load, a compiler that antivirus or
# AppLocker stops, a cache file that cannot be written) is named in the ready line, which the
# program shows the user; the script then answers every request with that reason.

$startError = ''
$asmMs = 0
$nativeMs = 0
$uiaMs = 0
$dpi = ''
$Native = $null
try {
    Add-Type -AssemblyName @('UIAutomationClient', 'UIAutomationTypes', 'WindowsBase')
    $asmMs = $clock.ElapsedMilliseconds

    # Without this, an array that PowerShell wrapped becomes {"value":[...],"Count":n} in JSON.
    try { Remove-TypeData -TypeName System.Array -ErrorAction Stop } catch { }

    $sha = [System.Security.Cryptography.SHA256]::Create()
    $digest = $sha.ComputeHash([System.Text.Encoding]::UTF8.GetBytes($nativeSource))
    $nativeHash = ''
    for ($i = 0; $i -lt 4; $i++) { $nativeHash += $digest[$i].ToString('x2') }
    $nativeNamespace = 'QuorvaneNative' + $nativeHash
    $nativeCode = $nativeSource.Replace('namespace QuorvaneNativeSource', 'namespace ' + $nativeNamespace)
    $nativeTypeName = $nativeNamespace + '.QuorvaneNative'

    # The compiled class is cached beside the script: the first start compiles, later starts load.
    $nativeDll = Join-Path $PSScriptRoot ('quorvane_native_' + $nativeHash + '.dll')
    if (Test-Path -LiteralPath $nativeDll) {
        try { [void][System.Reflection.Assembly]::LoadFrom($nativeDll) } catch { }
    }
    if ($null -eq ($nativeTypeName -as [type])) {
        # Caches of other versions of the class; one that another helper still holds stays.
        foreach ($old in @(Get-ChildItem -LiteralPath $PSScriptRoot -Filter 'quorvane_native_*.dll' -ErrorAction SilentlyContinue)) {
            if ($old.FullName -ne $nativeDll) {
                try { Remove-Item -LiteralPath $old.FullName -Force -ErrorAction Stop } catch { }
            }
        }
        try {
            Add-Type -TypeDefinition $nativeCode -Language CSharp -OutputAssembly $nativeDll -OutputType Library -ErrorAction Stop
        } catch { }
        if ($null -eq ($nativeTypeName -as [type])) {
            try { [void][System.Reflection.Assembly]::LoadFrom($nativeDll) } catch { }
        }
        if ($null -eq ($nativeTypeName -as [type])) {
            # Without a writable cache the class is compiled in memory at every start.
            Add-Type -TypeDefinition $nativeCode -Language CSharp
        }
    }
    $Native = $nativeTypeName -as [type]
    if ($null -eq $Native) { throw ('the class ' + $nativeTypeName + ' was compiled but cannot be found') }
    $nativeMs = $clock.ElapsedMilliseconds

    # Coordinates are physical pixels from here on, as in the program.
    $dpi = [string]$Native::SetPerMonitorDpiAware()

    # UI Automation's first use loads and connects its machinery, which takes a while on a slow
    # PC: paid here, before the ready line, not inside the first request's time-out.
    [void][System.Windows.Automation.AutomationElement]::RootElement.Current.ProcessId
    $uiaMs = $clock.ElapsedMilliseconds
} catch {
    $startError = Get-Reason $_.Exception
}

if ($startError -ne '') {
    Send ([ordered]@{
        ok    = $false
        ready = $false
        error = $startError
        ps    = $PSVersionTable.PSVersion.ToString()
        lang  = $languageMode
    })
    while ($true) {
        $line = [Console]::In.ReadLine()
        if ($null -eq $line) { break }
        if ($line.Trim() -eq '') { continue }
        Send ([ordered]@{ ok = $false; error = $startError })
    }
    exit 0
}

# ---------------------------------------------------------------------------------------------
# Requests: missing keys read as empty or false.

function Get-Str($req, [string]$key) {
    if ($null -eq $req) { return '' }
    $value = $req.$key
    if ($null -eq $value) { return '' }
    return [string]$value
}

function Get-Bool($req, [string]$key) {
    if ($null -eq $req) { return $false }
    $value = $req.$key
    if ($null -eq $value) { return $false }
    return ($value -eq $true)
}

function Get-Num($req, [string]$key) {
    if ($null -eq $req) { return 0.0 }
    $value = $req.$key
    if ($null -eq $value) { return 0.0 }
    return [double]$value
}

# ---------------------------------------------------------------------------------------------
# UI Automation

$AE = [System.Windows.Automation.AutomationElement]
$Descendants = [System.Windows.Automation.TreeScope]::Descendants
$Children = [System.Windows.Automation.TreeScope]::Children

function AidCond([string]$id) {
    return [System.Windows.Automation.PropertyCondition]::new($AE::AutomationIdProperty, $id)
}

function TypeCond($controlType) {
    return [System.Windows.Automation.PropertyCondition]::new($AE::ControlTypeProperty, $controlType)
}

# The first element with that automation id under `element`, $null also when the element has gone.
function Find-Aid($element, [string]$id) {
    try { return $element.FindFirst($Descendants, (AidCond $id)) } catch { return $null }
}

# Every match under `element`; none when the element has gone while it was searched.
function Find-Under($element, $scope, $cond) {
    try { return ,@($element.FindAll($scope, $cond)) } catch { return ,@() }
}

function Get-TypeName($element) {
    $controlType = $element.Current.ControlType
    if ($null -eq $controlType) { return '' }
    return ([string]$controlType.ProgrammaticName) -replace '^ControlType\.', ''
}

function Get-Centre([double]$start, [double]$size) {
    $centre = $start + $size / 2
    if ([double]::IsNaN($centre) -or [double]::IsInfinity($centre)) { return 0 }
    return [int][Math]::Round($centre, [MidpointRounding]::ToEven)
}

function Info($element) {
    if ($null -eq $element) { return $null }
    $current = $element.Current
    $rect = $current.BoundingRectangle
    $x = 0
    $y = 0
    if (-not $rect.IsEmpty) {
        $x = Get-Centre $rect.Left $rect.Width
        $y = Get-Centre $rect.Top $rect.Height
    }
    return [ordered]@{
        name      = [string]$current.Name
        aid       = [string]$current.AutomationId
        type      = (Get-TypeName $element)
        cls       = [string]$current.ClassName
        pid       = [int]$current.ProcessId
        x         = $x
        y         = $y
        offscreen = [bool]$current.IsOffscreen
        enabled   = [bool]$current.IsEnabled
    }
}

# The description of an element that may have gone since it was found: $null then.
function Try-Info($element) {
    try { return (Info $element) } catch { return $null }
}

# Every command looks at Phone Link's windows more than once. The desktop's windows are listed by
# the native class from the system's own records, which no busy program can hold up; UI
# Automation is asked only about Phone Link's windows, each searched at most once per request for
# the elements the Phone Link commands need. The lists live for one request only.

$script:topWindows = $null
$script:rootsFor = @{}
$script:plWindows = $null

function Reset-RequestLists {
    $script:topWindows = $null
    $script:rootsFor = @{}
    $script:plWindows = $null
}

function Get-TopWindows {
    if ($null -eq $script:topWindows) { $script:topWindows = $Native::TopWindows() }
    return ,$script:topWindows
}

# Phone Link's top-level windows: those of its processes (and of `extra`), and those whose title
# holds TitlePart. Each is a record of El (its UI Automation element), Handle and Title; a window
# that closed before UI Automation reached it is left out.
function Find-Roots([string]$extra) {
    $ids = New-Object 'System.Collections.Generic.HashSet[int]'
    if ($ProcName -ne '') {
        foreach ($p in @(Get-Process -Name $ProcName -ErrorAction SilentlyContinue)) { [void]$ids.Add($p.Id) }
    }
    if ($extra -ne '') {
        foreach ($p in @(Get-Process -Name $extra -ErrorAction SilentlyContinue)) { [void]$ids.Add($p.Id) }
    }
    $pattern = $null
    if ($TitlePart -ne '') {
        $pattern = '*' + [System.Management.Automation.WildcardPattern]::Escape($TitlePart) + '*'
    }
    $roots = New-Object System.Collections.ArrayList
    foreach ($top in (Get-TopWindows)) {
        $mine = $ids.Contains($top.ProcessId)
        if (-not $mine -and $null -ne $pattern) { $mine = ($top.Title -like $pattern) }
        if (-not $mine) { continue }
        try {
            $element = $AE::FromHandle($top.Handle)
            if ($null -ne $element) {
                [void]$roots.Add([pscustomobject]@{ El = $element; Handle = $top.Handle; Title = $top.Title })
            }
        } catch { }
    }
    return ,$roots.ToArray()
}

function Get-Roots([string]$extra = '') {
    if ($extra -eq $ProcName) { $extra = '' }
    $key = $extra.ToLowerInvariant()
    if (-not $script:rootsFor.ContainsKey($key)) { $script:rootsFor[$key] = Find-Roots $extra }
    return $script:rootsFor[$key]
}

function Find-El($req) {
    $aid = Get-Str $req 'aid'
    $name = Get-Str $req 'name'
    if ($aid -eq '' -and $name -eq '') { return $null }
    $strict = Get-Bool $req 'strictName'
    if ($aid -ne '') {
        $cond = AidCond $aid
    } else {
        $cond = [System.Windows.Automation.PropertyCondition]::new($AE::NameProperty, $name)
    }
    foreach ($root in @(Get-Roots (Get-Str $req 'proc'))) {
        # UI Automation reports every element of a minimised window as off screen. The call window
        # is minimised after each dial, and its hang-up button must still be found and pressed; so
        # off screen rules an element out only in a window that is not minimised, where it means
        # hidden (scrolled away, collapsed, left over from another page).
        $iconic = [bool]$Native::IsIconic($root.Handle)
        $fallback = $null
        foreach ($element in (Find-Under $root.El $Descendants $cond)) {
            try {
                $current = $element.Current
                if ($current.IsOffscreen -and -not $iconic) { continue }
                if ($aid -ne '' -and $name -ne '' -and
                    -not [string]::Equals([string]$current.Name, $name, [System.StringComparison]::OrdinalIgnoreCase)) {
                    if ($null -eq $fallback) { $fallback = $element }
                    continue
                }
            } catch {
                continue
            }
            return $element
        }
        if ($null -ne $fallback -and -not $strict) { return $fallback }
    }
    return $null
}

$PointTypes = @('Button', 'Edit', 'SplitButton', 'MenuItem', 'ListItem', 'Hyperlink', 'ComboBox', 'CheckBox', 'TabItem')

function Invoke-Point($req) {
    $at = [System.Windows.Point]::new((Get-Num $req 'x'), (Get-Num $req 'y'))
    $hit = $AE::FromPoint($at)
    if ($null -eq $hit) { return [ordered]@{ ok = $false; error = 'no element' } }
    $walker = [System.Windows.Automation.TreeWalker]::ControlViewWalker
    $chosen = $hit
    for ($i = 0; $i -lt 5; $i++) {
        if ($PointTypes -contains (Get-TypeName $chosen)) { break }
        $parent = $walker.GetParent($chosen)
        if ($null -eq $parent) {
            $chosen = $hit
            break
        }
        $chosen = $parent
    }
    $el = Info $chosen
    $ok = ($el.name -ne '' -or $el.aid -ne '')
    return [ordered]@{ ok = $ok; el = $el }
}

# An element found that has gone before it could be described was not there to find.
function Invoke-Exists($req) {
    $el = Try-Info (Find-El $req)
    return [ordered]@{ ok = $true; found = ($null -ne $el); el = $el }
}

# The element's description is taken before it is operated: pressing it may close its window (the
# hang-up button closes the call window), and reading it afterwards would throw and turn a done
# press into a failure.
function Invoke-Invoke($req) {
    $element = Find-El $req
    if ($null -eq $element) { return [ordered]@{ ok = $false; error = 'notfound' } }
    $el = Info $element
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.InvokePattern]::Pattern, [ref]$pattern)) {
        $pattern.Invoke()
        return [ordered]@{ ok = $true; method = 'invoke'; el = $el }
    }
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.TogglePattern]::Pattern, [ref]$pattern)) {
        $pattern.Toggle()
        return [ordered]@{ ok = $true; method = 'toggle'; el = $el }
    }
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern, [ref]$pattern)) {
        $pattern.Select()
        return [ordered]@{ ok = $true; method = 'select'; el = $el }
    }
    return [ordered]@{ ok = $false; error = 'nopattern'; el = $el }
}

function Invoke-SetText($req) {
    $element = Find-El $req
    if ($null -eq $element) { return [ordered]@{ ok = $false; error = 'notfound' } }
    $el = Info $element
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern, [ref]$pattern)) {
        try { $element.SetFocus() } catch { }
        $pattern.SetValue((Get-Str $req 'text'))
        return [ordered]@{ ok = $true; method = 'value'; el = $el }
    }
    try { $element.SetFocus() } catch { }
    return [ordered]@{ ok = $false; error = 'novalue'; el = $el }
}

function Invoke-List($req) {
    $windows = New-Object System.Collections.ArrayList
    $items = New-Object System.Collections.ArrayList
    $types = [System.Windows.Automation.Condition[]]@(
        (TypeCond ([System.Windows.Automation.ControlType]::Button)),
        (TypeCond ([System.Windows.Automation.ControlType]::Edit)),
        (TypeCond ([System.Windows.Automation.ControlType]::SplitButton)))
    $cond = [System.Windows.Automation.OrCondition]::new($types)
    foreach ($root in @(Get-Roots)) {
        [void]$windows.Add($root.Title)
        foreach ($element in (Find-Under $root.El $Descendants $cond)) {
            try {
                if (-not $element.Current.IsOffscreen) { [void]$items.Add((Info $element)) }
            } catch { }
            if ($items.Count -ge 300) { break }
        }
    }
    return [ordered]@{ ok = $true; windows = $windows.ToArray(); items = $items.ToArray() }
}

function Invoke-Roots($req) {
    $names = New-Object System.Collections.ArrayList
    foreach ($root in @(Get-Roots)) { [void]$names.Add($root.Title) }
    return [ordered]@{ ok = $true; windows = $names.ToArray() }
}

# ---------------------------------------------------------------------------------------------
# Phone Link

# The Phone Link elements the commands look for, found in one search of a window's tree.
$MarkIds = @('CallingNodeAutomationId', 'EndCallButton', 'ButtonCall', 'AccumulatorTextBlock', 'CallScrollViewer')
$MarkCond = [System.Windows.Automation.OrCondition]::new(
    [System.Windows.Automation.Condition[]]@($MarkIds | ForEach-Object { AidCond $_ }))

# The first element of each of those automation ids that the window holds; an element that went
# while the window was searched is left out.
function Get-Marks($window) {
    $marks = @{}
    foreach ($element in (Find-Under $window $Descendants $MarkCond)) {
        try {
            $id = [string]$element.Current.AutomationId
            if (-not $marks.ContainsKey($id)) { $marks[$id] = $element }
        } catch { }
    }
    return $marks
}

# Searches the window again after it changed (the Calls page was selected).
function Update-Marks($entry) {
    $entry.Marks = Get-Marks $entry.El
    $entry.Display = $entry.Marks['AccumulatorTextBlock']
}

# Phone Link's windows with their marks: El is the window, Handle its handle, Marks its elements
# by automation id, Display the number display last read.
function Get-PLWindows {
    if ($null -eq $script:plWindows) {
        $list = New-Object System.Collections.ArrayList
        foreach ($root in @(Get-Roots)) {
            $marks = Get-Marks $root.El
            [void]$list.Add([pscustomobject]@{ El = $root.El; Handle = $root.Handle; Marks = $marks; Display = $marks['AccumulatorTextBlock'] })
        }
        $script:plWindows = $list
    }
    return ,$script:plWindows
}

function PL-Main {
    foreach ($entry in (Get-PLWindows)) {
        if ($entry.Marks.ContainsKey('CallingNodeAutomationId')) { return $entry }
    }
    return $null
}

function PL-CallWin {
    foreach ($entry in (Get-PLWindows)) {
        if ($entry.Marks.ContainsKey('EndCallButton')) { return $entry }
    }
    return $null
}

# The number display's text. The display found once is read again at each check and searched for
# anew only when there is none yet or it has gone; '' while there is none.
function PL-Acc($main) {
    if ($null -ne $main.Display) {
        try { return [string]$main.Display.Current.Name } catch { $main.Display = $null }
    }
    $main.Display = Find-Aid $main.El 'AccumulatorTextBlock'
    if ($null -eq $main.Display) { return '' }
    try { return [string]$main.Display.Current.Name } catch { $main.Display = $null }
    return ''
}

# After the Calls tab is selected, XAML takes a moment to switch pages: keys typed before the
# keypad is there are lost. Waits up to 1 s for the number display.
function Wait-Display($main) {
    for ($i = 0; $i -lt 10; $i++) {
        if ($null -eq $main.Display) { $main.Display = Find-Aid $main.El 'AccumulatorTextBlock' }
        if ($null -ne $main.Display) { return $true }
        Start-Sleep -Milliseconds 100
    }
    return $false
}

function Norm([string]$text) {
    return ($text -replace '[^0-9*#+]', '')
}

# The digits as a window shows them that took every digit twice.
function Get-Doubled([string]$digits) {
    return ($digits -replace '([0-9])', '$1$1')
}

function Select-Calls($main) {
    $tab = $main.Marks['CallingNodeAutomationId']
    if ($null -eq $tab) { return $false }
    $pattern = $null
    if (-not $tab.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern, [ref]$pattern)) {
        return $false
    }
    if ($pattern.Current.IsSelected) { return $false }
    $pattern.Select()
    return $true
}

function Clear-Display([IntPtr]$site) {
    for ($i = 0; $i -lt 30; $i++) { $Native::Key($site, 0x08) }
}

# Types the digits in one form: 'keydown' posts key presses for the window to translate, 'char'
# posts the characters alone. Other dial characters (* # +) have no key of their own and always
# go as characters.
function PL-Type([IntPtr]$site, [string]$digits, [string]$form) {
    Clear-Display $site
    Start-Sleep -Milliseconds 150
    foreach ($ch in $digits.ToCharArray()) {
        $code = [int]$ch
        if ($form -ceq 'keydown' -and $code -ge 0x30 -and $code -le 0x39) {
            $Native::Key($site, $code)
        } else {
            $Native::Char($site, $ch)
        }
        Start-Sleep -Milliseconds 15
    }
}

# Reads the display until it shows the digits, shows them doubled, or 1 s has passed.
function Read-Typed($main, [string]$digits) {
    $acc = ''
    for ($check = 0; $check -lt 10; $check++) {
        Start-Sleep -Milliseconds 100
        $acc = PL-Acc $main
        $shown = Norm $acc
        if ($shown -eq $digits -or $shown -eq (Get-Doubled $digits)) { break }
    }
    return $acc
}

function Invoke-PLState($req) {
    $windows = Get-PLWindows
    $state = [ordered]@{
        ok       = $true
        window   = ($windows.Count -gt 0)
        main     = $false
        iconic   = $false
        site     = $false
        keypad   = $false
        inCall   = $false
        callText = ''
        display  = $false
    }
    $main = PL-Main
    if ($null -ne $main) {
        $state.main = $true
        if (Get-Bool $req 'selectCalls') {
            try {
                if (Select-Calls $main) {
                    Start-Sleep -Milliseconds 400
                    Update-Marks $main
                }
            } catch { }
        }
        $state.iconic = [bool]$Native::IsIconic($main.Handle)
        $state.site = ($Native::FirstChild($main.Handle, 'InputSiteWindowClass') -ne [IntPtr]::Zero)
        $state.keypad = $main.Marks.ContainsKey('ButtonCall')
        $state.display = $main.Marks.ContainsKey('AccumulatorTextBlock')
    }
    $callWin = PL-CallWin
    if ($null -ne $callWin) {
        $state.inCall = $true
        $scroller = $callWin.Marks['CallScrollViewer']
        if ($null -ne $scroller) {
            # The call window closes when the call ends, often while it is read: what could be
            # read is kept.
            $texts = New-Object System.Collections.ArrayList
            $textCond = TypeCond ([System.Windows.Automation.ControlType]::Text)
            foreach ($text in (Find-Under $scroller $Children $textCond)) {
                try { [void]$texts.Add([string]$text.Current.Name) } catch { }
            }
            $state.callText = [string]::Join(' / ', [string[]]$texts.ToArray())
        }
    }
    return $state
}

# Whether Phone Link is installed for this user, and its version. A query that fails says why
# rather than "not installed".
function Invoke-PLPackage($req) {
    $package = $null
    try {
        $package = Get-AppxPackage -Name 'Microsoft.YourPhone' -ErrorAction Stop | Select-Object -First 1
    } catch {
        return [ordered]@{ ok = $false; error = (Get-Reason $_.Exception) }
    }
    if ($null -eq $package) { return [ordered]@{ ok = $true; found = $false; version = '' } }
    return [ordered]@{ ok = $true; found = $true; version = [string]$package.Version }
}

# Types the number in the form the request names ('char' unless 'keydown'). A display that then
# shows nothing, or every digit twice, means the window takes the other form: the display is
# cleared and the number typed once more in that one. The answer names the form that worked, for
# the program to ask for from then on.
function Invoke-PLDial($req) {
    $digits = Norm (Get-Str $req 'digits')
    if ($digits -eq '') { return [ordered]@{ ok = $false; error = 'nonumber' } }
    $form = 'char'
    if ((Get-Str $req 'keys') -ceq 'keydown') { $form = 'keydown' }
    $main = PL-Main
    if ($null -eq $main) { return [ordered]@{ ok = $false; error = 'nowindow' } }
    if ($null -ne (PL-CallWin)) { return [ordered]@{ ok = $false; error = 'incall' } }
    $selected = $false
    try { $selected = Select-Calls $main } catch { }
    if ($selected) { $main.Display = $null }
    $handle = $main.Handle
    if ((Get-Bool $req 'minimize') -and -not $Native::IsIconic($handle)) {
        [void]$Native::ShowWindow($handle, 7)
        Start-Sleep -Milliseconds 300
    }
    $site = $Native::FirstChild($handle, 'InputSiteWindowClass')
    if ($site -eq [IntPtr]::Zero) { return [ordered]@{ ok = $false; error = 'nosite' } }
    [void](Wait-Display $main)
    $acc = ''
    $matched = $false
    try {
        for ($attempt = 0; $attempt -lt 2 -and -not $matched; $attempt++) {
            PL-Type $site $digits $form
            $acc = Read-Typed $main $digits
            $shown = Norm $acc
            if ($shown -eq $digits) {
                $matched = $true
            } elseif ($shown -eq '' -or $shown -eq (Get-Doubled $digits)) {
                if ($form -ceq 'char') { $form = 'keydown' } else { $form = 'char' }
            }
        }
    } catch {
        # Whatever failed, the typed digits must not stay in the display for the next dial.
        try { Clear-Display $site } catch { }
        throw
    }
    if (-not $matched) {
        Clear-Display $site
        return [ordered]@{ ok = $false; error = 'mismatch'; acc = $acc }
    }
    if (Get-Bool $req 'noenter') {
        Clear-Display $site
        Start-Sleep -Milliseconds 300
        return [ordered]@{ ok = $true; acc = $acc; keys = $form; cleared = (PL-Acc $main); test = $true }
    }
    $Native::Key($site, 0x0D)
    return [ordered]@{ ok = $true; acc = $acc; keys = $form }
}

# Shows or minimises a window; showing answers how it came forward (see BringForward).
function Set-WindowState([IntPtr]$handle, [string]$action) {
    if ($action -ceq 'show') {
        [void]$Native::ShowWindow($handle, 9)
        return [ordered]@{ ok = $true; foreground = [string]$Native::BringForward($handle) }
    }
    [void]$Native::ShowWindow($handle, 7)
    return [ordered]@{ ok = $true }
}

function Invoke-PLCallWin($req) {
    $callWin = PL-CallWin
    if ($null -eq $callWin) { return [ordered]@{ ok = $false; error = 'nocallwindow' } }
    return (Set-WindowState $callWin.Handle (Get-Str $req 'action'))
}

function Invoke-PLMain($req) {
    $handle = [IntPtr]::Zero
    $main = PL-Main
    if ($null -ne $main) {
        $handle = $main.Handle
    } else {
        $roots = @(Get-Roots)
        if ($roots.Count -gt 0) { $handle = $roots[0].Handle }
    }
    if ($handle -eq [IntPtr]::Zero) { return [ordered]@{ ok = $false; error = 'nowindow' } }
    return (Set-WindowState $handle (Get-Str $req 'action'))
}

# ---------------------------------------------------------------------------------------------
# Ready line, then one response per request line until standard input ends. Every response
# carries the milliseconds its request took.

$timing = 'asm=' + $asmMs + 'ms native=' + $nativeMs + 'ms uia=' + $uiaMs + 'ms total=' + $clock.ElapsedMilliseconds + 'ms'
Send ([ordered]@{
    ok     = $true
    ready  = $true
    timing = $timing
    ps     = $PSVersionTable.PSVersion.ToString()
    lang   = $ExecutionContext.SessionState.LanguageMode.ToString()
    dpi    = $dpi
})

while ($true) {
    $line = [Console]::In.ReadLine()
    if ($null -eq $line) { break }
    if ($line.Trim() -eq '') { continue }
    $requestClock = [System.Diagnostics.Stopwatch]::StartNew()
    Reset-RequestLists
    try {
        $req = ConvertFrom-Json -InputObject $line
        $response = $null
        switch -CaseSensitive -Exact (Get-Str $req 'cmd') {
            'ping'       { $response = [ordered]@{ ok = $true } }
            'point'      { $response = Invoke-Point $req }
            'exists'     { $response = Invoke-Exists $req }
            'invoke'     { $response = Invoke-Invoke $req }
            'settext'    { $response = Invoke-SetText $req }
            'list'       { $response = Invoke-List $req }
            'pl_state'   { $response = Invoke-PLState $req }
            'pl_dial'    { $response = Invoke-PLDial $req }
            'pl_package' { $response = Invoke-PLPackage $req }
            'pl_callwin' { $response = Invoke-PLCallWin $req }
            'pl_main'    { $response = Invoke-PLMain $req }
            'roots'      { $response = Invoke-Roots $req }
            default      { $response = [ordered]@{ ok = $false; error = 'unknown command' } }
        }
    } catch {
        $response = [ordered]@{ ok = $false; error = (Get-Reason $_.Exception) }
    }
    $response['ms'] = [int]$requestClock.ElapsedMilliseconds
    Send $response
}
