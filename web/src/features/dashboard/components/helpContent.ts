// The help window's texts, word for word as the product ships them.

export interface HelpSection {
  heading: string;
  paragraphs?: string[];
  steps?: [string, string][];
}

export interface HelpTab {
  id: string;
  label: string;
  icon: string;
  sections: HelpSection[];
}

export const kHelpTabs: HelpTab[] = [
  {
    id: "getting-started",
    label: "Getting Started",
    icon: "🚀",
    sections: [
      {
        heading: "Welcome to Corvanel Desktop",
        paragraphs: [
          "A professional design-to-code comparison tool for Windows and macOS. Compare your Figma designs with live website screenshots to identify visual discrepancies with AI-powered analysis.",
        ],
      },
      {
        heading: "3-Step Workflow",
        steps: [
          ["Extract", " — Connect your Figma design and select the frame to use for comparison. The frame dimensions are used automatically for web capture."],
          ["Capture", " — Enter a website URL and capture using Edge (Windows) or Safari (macOS). The screenshot matches your Figma frame size."],
          ["Compare", " — Run AI-powered layout comparison to detect differences. View visual regression, error reports, and generate PDF reports."],
        ],
      },
    ],
  },
  {
    id: "troubleshooting",
    label: "Troubleshooting",
    icon: "🔧",
    sections: [
      {
        heading: "Capture Not Working",
        paragraphs: [
          "Ensure the URL is valid. Verify the website allows automated access.",
          "Restart the app if captures consistently fail.",
        ],
      },
      {
        heading: "Authentication Issues",
        paragraphs: [
          "Ensure you have a valid Microsoft/Azure AD account. Check your internet connection. Allow popups if the OAuth window is blocked. Try signing out and back in.",
        ],
      },
      {
        heading: "Images Not Loading",
        paragraphs: [
          "Check your internet connection. Azure SAS tokens may expire — try refreshing. Ensure images are in supported formats (PNG, JPG, SVG). Check the console for errors.",
        ],
      },
      {
        heading: "Comparison Errors",
        paragraphs: [
          "Ensure both images are selected.",
          "Check that the backend API is accessible. Large images may take longer to process.",
        ],
      },
      {
        heading: "Theme Not Applying",
        paragraphs: [
          "Go to Profile Settings and select your preferred theme. The theme applies across all pages. Try refreshing the app if changes don't take effect.",
        ],
      },
    ],
  },
  {
    id: "faq",
    label: "FAQ",
    icon: "❓",
    sections: [
      { heading: "What platforms are supported?", paragraphs: ["Corvanel Desktop runs on both Windows and macOS."] },
      {
        heading: "Do I need a Figma subscription?",
        paragraphs: ["To use Corvanel it is highly recommended to have a Figma subscription or at least a dev seat."],
      },
      {
        heading: "How accurate is the comparison?",
        paragraphs: [
          "AI-powered analysis detects layout shifts, color differences, missing and extra elements, font mismatches, and spacing issues with high accuracy.",
        ],
      },
      {
        heading: "Is my data secure?",
        paragraphs: ["Yes. All data is protected and only accesible to you via protected session tokens."],
      },
      {
        heading: "Can I export results?",
        paragraphs: [
          "Yes. Download PDF reports with visual regression, property tables, and per-component analysis. Results are also saved to Azure Blob Storage for later access.",
        ],
      },
    ],
  },
];
