// The profile's "Preferences" section: the theme choice and the two notification switches.
import { useState } from "react";
import { kThemeChoices, type ThemeChoice } from "../../dashboard/theme";

const kThemeButtons: Record<ThemeChoice, { label: string; icon: string }> = {
  light: { label: "Light", icon: "☀" },
  dark: { label: "Dark", icon: "☾" },
  system: { label: "System", icon: "🖥" },
};

// The switches start on at every opening; nothing stores or reads them yet.
const kNotifications = [
  { title: "Comparison Complete", text: "Get notified when layout comparison is done" },
  { title: "Upload Success", text: "Get notified when files are uploaded successfully" },
];

function Switch({ label, on, onToggle }: { label: string; on: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={onToggle}
      className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${on ? "bg-[#AE2535] dark:bg-[#E45A6A]" : "bg-[#EAEAF6] dark:bg-neutral-700"}`}
    >
      <span className={`absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all ${on ? "left-[22px]" : "left-0.5"}`} />
    </button>
  );
}

export function ProfilePreferences({ theme, onChoose }: { theme: string; onChoose: (choice: ThemeChoice) => void }) {
  const [switches, setSwitches] = useState(() => kNotifications.map(() => true));
  return (
    <div className="space-y-6">
      <h2 className="text-xl font-medium">Preferences</h2>
      <div>
        <h3 className="font-medium">Appearance</h3>
        <p className="mb-3 text-sm text-[#8E8E93]">Choose how the app looks to you</p>
        <div className="grid grid-cols-3 gap-3">
          {kThemeChoices.map((choice) => (
            <button
              key={choice}
              type="button"
              aria-pressed={theme === choice}
              onClick={() => onChoose(choice)}
              className={`flex flex-col items-center gap-2 rounded-[14px] border-2 px-4 py-3 ${
                theme === choice
                  ? "border-[#AE2535] text-[#AE2535] dark:border-[#E45A6A] dark:text-[#E45A6A]"
                  : "border-[#EAEAF6] hover:bg-[#F9F9F9] dark:border-neutral-700 dark:hover:bg-neutral-800"
              }`}
            >
              <span aria-hidden="true">{kThemeButtons[choice].icon}</span>
              {kThemeButtons[choice].label}
            </button>
          ))}
        </div>
      </div>
      <hr className="border-[#EAEAF6] dark:border-neutral-800" />
      <div>
        <h3 className="mb-3 font-medium">Notifications</h3>
        <ul className="space-y-3">
          {kNotifications.map((n, i) => (
            <li key={n.title} className="flex items-center justify-between gap-4">
              <div>
                <p>{n.title}</p>
                <p className="text-sm text-[#8E8E93]">{n.text}</p>
              </div>
              <Switch
                label={n.title}
                on={switches[i]}
                onToggle={() => setSwitches((s) => s.map((v, j) => (j === i ? !v : v)))}
              />
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
