// The help page's fixed content: three sections and their entries, in the order shown.

export type HelpSectionId = "getting-started" | "troubleshooting" | "faq";

export interface HelpSection {
  id: HelpSectionId;
  label: string;
  symbol: string;
}

export interface HelpEntry {
  section: HelpSectionId;
  title: string;
  content: string;
  steps?: string[];
}

export const kHelpSections: HelpSection[] = [
  { id: "getting-started", label: "Getting Started", symbol: "🚀" },
  { id: "troubleshooting", label: "Troubleshooting", symbol: "🔧" },
  { id: "faq", label: "FAQ", symbol: "❓" },
];

// The address designs are shared with; the service operator's mailbox for Figma shares.
const kDesignShareAddress = "design-share@corvanel.example";

export const kHelpEntries: HelpEntry[] = [
  {
    section: "getting-started",
    title: "Welcome to Corvanel Desktop",
    content:
      "Corvanel Desktop is a design-to-code comparison tool for pixel-perfect implementations. It compares your Figma designs with screenshots of the live site to find visual differences.",
    steps: [
      "Sign in with your Microsoft or Google account",
      "Go through the three-step workflow: Figma → Web Capture → Compare",
      "Extract and upload your Figma design exports",
      "Capture full-page screenshots of the live website",
      "Run AI-powered layout comparisons to detect differences",
    ],
  },
  {
    section: "getting-started",
    title: "Understanding the Workflow",
    content: "The application follows a simple three-step process.",
    steps: [
      "Step 1: Figma Extractor - Upload from Figma your Frames",
      "Step 2: Web Capture - Enter a URL and capture a full-page screenshot",
      "Step 3: Layout Comparison - Select both images and run the comparison",
    ],
  },
  {
    section: "troubleshooting",
    title: "Figma Extraction Not Working",
    content: "If a Figma extraction fails or returns the wrong frames:",
    steps: [
      "Make sure the Figma file is accessible and shared with the right permissions",
      "On Windows, make sure the Microsoft Edge WebView2 runtime is installed",
      "Restart the application if extractions keep failing",
    ],
  },
  {
    section: "troubleshooting",
    title: "Capture Not Working",
    content: "If a capture fails or the screenshot looks wrong:",
    steps: [
      "Check that the URL is valid, reachable and uses https://",
      "Make sure the website allows automated access",
      "On Windows, make sure the Microsoft Edge WebView2 runtime is installed",
      "Restart the application if captures keep failing",
    ],
  },
  {
    section: "troubleshooting",
    title: "Images Not Loading",
    content: "If uploaded designs or captures do not show:",
    steps: ["Check your internet connection", "Refresh by going to the previous step and back"],
  },
  {
    section: "troubleshooting",
    title: "Comparison Errors",
    content: "If a comparison fails or returns errors:",
    steps: [
      "The built page needs at least some visual similarity to the design. Miracles are not promised.",
      "Make sure both images are selected before comparing",
      "Large images take longer to compare",
    ],
  },
  {
    section: "troubleshooting",
    title: "Theme Not Applying",
    content: "If light or dark mode does not work:",
    steps: [
      "Choose your theme in Profile Settings",
      "Go back to the dashboard",
      "The theme applies across all pages",
      "Refresh the application if it does not change",
    ],
  },
  {
    section: "faq",
    title: "How to use a design from Figma?",
    content: `Share the design's link with ${kDesignShareAddress}, pick the frame you want to compare and enter it in the Figma Extractor step.`,
  },
  {
    section: "faq",
    title: "How to capture my preproduction implementation?",
    content: "Enter the URL of your lab, preproduction or production page in the Web Capture step and compare it with the design.",
  },
  {
    section: "faq",
    title: "How to generate a prompt to fix a section/item?",
    content: "The comparison results list every inconsistency. Select a section and generate a fix prompt for it.",
  },
  {
    section: "faq",
    title: "How can I get a Comparison Report?",
    content:
      'On the comparison results, the "Generate PDF" button produces a detailed report of all detected inconsistencies, downloaded to your device.',
  },
  {
    section: "faq",
    title: "Can I export comparison results?",
    content: "Yes, all comparison results can be exported as PDF.",
  },
  {
    section: "faq",
    title: "Is my data secure?",
    content: "Yes. Access is strict: your data is visible only to you and is not shared with third parties.",
  },
];
